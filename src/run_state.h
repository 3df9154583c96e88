#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane {

// The packages a run offers to upgrade, as the mode question names them.
enum class Mode { all, outdated, manual };

// The text of one listing as pip printed it. Held behind a pointer so that views into it stay
// valid when RunState moves: a short std::string would carry its characters along.
using ListingText = std::unique_ptr<const std::string>;

// One row of the outdated listing, as the listing writes it; nothing is parsed.
struct OutdatedRow {
  std::string_view package_name;
  std::string_view package_version;
  std::string_view latest_version;
  std::string_view package_type;

  bool operator==(const OutdatedRow&) const = default;
};

// The rows of an outdated listing, each held as the offsets of its four fields in the listing
// text: half the room of four views, which would outweigh the listing itself.
class OutdatedRows {
 public:
  // Offsets are 32 bits wide.
  static constexpr std::size_t max_text_size = UINT32_MAX;

  OutdatedRows() = default;
  // Rows of `text`, which must outlive them and be at most max_text_size bytes.
  explicit OutdatedRows(std::string_view text) : text_(text) {
    if (text.size() > max_text_size) throw std::length_error("outdated listing too large");
  }

  void reserve(std::size_t rows) { rows_.reserve(rows); }
  // Every field must be a view into the text.
  void push_back(const OutdatedRow& row) {
    rows_.push_back({offset(row.package_name), end(row.package_name), offset(row.package_version),
                     end(row.package_version), offset(row.latest_version), end(row.latest_version),
                     offset(row.package_type), end(row.package_type)});
  }
  void clear() { *this = OutdatedRows(); }

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  OutdatedRow operator[](std::size_t i) const {
    const Bounds& b = rows_[i];
    return {field(b[0], b[1]), field(b[2], b[3]), field(b[4], b[5]), field(b[6], b[7])};
  }

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;
    using value_type = OutdatedRow;
    using difference_type = std::ptrdiff_t;
    using reference = OutdatedRow;
    using pointer = void;

    const_iterator() = default;
    const_iterator(const OutdatedRows* rows, std::size_t at) : rows_(rows), at_(at) {}
    OutdatedRow operator*() const { return (*rows_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    const OutdatedRows* rows_ = nullptr;
    std::size_t at_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, rows_.size()}; }

 private:
  using Bounds = std::array<std::uint32_t, 8>;  // begin and end of each field, in order

  std::uint32_t offset(std::string_view field_text) const {
    return static_cast<std::uint32_t>(field_text.data() - text_.data());
  }
  std::uint32_t end(std::string_view field_text) const {
    return static_cast<std::uint32_t>(offset(field_text) + field_text.size());
  }
  std::string_view field(std::uint32_t begin, std::uint32_t end) const {
    return {text_.data() + begin, end - begin};
  }

  std::string_view text_;
  std::vector<Bounds> rows_;
};

// Everything the phases of one run hand on to each other. The package lists are views into the
// listings the run holds, so the run keeps each listing once, however many entries it has.
struct RunState {
  std::optional<Mode> update_choice;  // none until the mode question has an answer
  bool freeze = false;
  std::string update_input;
  ListingText installed_listing;                     // what installed_packages views
  ListingText outdated_listing;                      // what outdated_packages views
  std::vector<std::string_view> installed_packages;  // the lines of the freeze listing
  OutdatedRows outdated_packages;
  // Names taken from the entries or rows above; a name typed in mode manual is the view of the
  // entry it matched, which holds exactly what was typed.
  std::vector<std::string_view> update_packages;
};

}  // namespace tollvane
