/*
 * Checks how the Windows code decodes UTF-16, cuts UTF-8, reads and writes the standard streams
 * and reacts to an interrupt. Pipes take the console's place: a test points a standard handle at
 * one end through Redirect, runs the code, and feeds or drains the other end. The standard
 * handles, the allocation count and a noted interrupt belong to the whole process, so redirects
 * are undone by scope and the tests that interrupt run in death-test children. A Pipe is declared
 * before the Redirect that uses it, so the old handle is back before the pipe closes.
 */
#include "platform/standard_streams.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "death_test_checks.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/interrupt_win32.h"
#include "platform/line_reader.h"
#include "platform/os_win32.h"
#include "platform/system_console.h"

// Counts every allocation of this test program, so a test can show that a call makes none.
namespace {
std::atomic<long> allocations{0};
}  // namespace

// Takes the place of the global allocator. The library's default array form calls this one, so
// new[] is counted as well. The block comes straight from the process heap, and size 0 asks for 1
// byte.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* block = HeapAlloc(GetProcessHeap(), 0, size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace tollvane {
namespace {

struct Pipe {
  Pipe() {
    HANDLE read_raw = nullptr;
    HANDLE write_raw = nullptr;
    // A buffer of 1,048,576 bytes is asked for, so one thread can write a test's whole output and
    // read it back afterwards without blocking.
    EXPECT_TRUE(CreatePipe(&read_raw, &write_raw, nullptr, 1 << 20));
    read_end.reset(read_raw);
    write_end.reset(write_raw);
  }
  // Closing our write end first is what ends the loop: ReadFile reports a broken pipe once no
  // write handle is left, and would wait otherwise. Call it after the last write, as a Redirect
  // still in force then holds a closed handle.
  std::string drain() {
    write_end.reset();
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      out.append(buffer, got);
    }
    return out;
  }
  UniqueHandle read_end;
  UniqueHandle write_end;
};

// One standard handle pointed elsewhere for the length of a test.
class Redirect {
 public:
  // The old handle is fetched in the initialiser list, before the body replaces it. The handle
  // passed in is borrowed: it is not closed here and has to outlive this object.
  Redirect(DWORD which, HANDLE handle) : which_(which), old_(GetStdHandle(which)) {
    SetStdHandle(which, handle);
  }
  ~Redirect() { SetStdHandle(which_, old_); }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  DWORD which_;
  HANDLE old_;
};

// The pair D83D DE00 is U+1F600: 0x10000 + (0x3D << 10) + 0x200, in UTF-8 F0 9F 98 80. A high half
// at the end of a read gives nothing yet and waits for the next read; a half without its partner
// becomes U+FFFD, EF BF BD.
TEST(Utf16Decoder, KeepsASurrogatePairWholeAcrossReads) {
  struct Case {
    const char* what;
    std::vector<std::wstring> reads;
    std::vector<std::string> decoded;  // what each read gives
  };
  const std::vector<Case> cases = {
      {"a pair split between reads", {L"a\xD83D", L"\xDE00z"}, {"a", "\xF0\x9F\x98\x80z"}},
      {"a read of the high half alone", {L"\xD83D", L"\xDE00"}, {"", "\xF0\x9F\x98\x80"}},
      {"a pair within one read", {L"\xD83D\xDE00"}, {"\xF0\x9F\x98\x80"}},
      {"a high half with no low half after it", {L"\xD83D", L"x"}, {"", "\xEF\xBF\xBDx"}},
      {"a low half alone", {L"\xDE00x"}, {"\xEF\xBF\xBDx"}},
      {"BMP text", {L"caf\xE9", L"\r\n"}, {"caf\xC3\xA9", "\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Utf16Decoder decoder;
    std::vector<std::string> decoded;
    for (const std::wstring& read : c.reads) decoded.push_back(decoder.decode(read));
    EXPECT_EQ(decoded, c.decoded);
  }
  Utf16Decoder decoder;
  EXPECT_EQ(decoder.decode(L"\xD83D"), "");
  // Without the reset the low half below would complete the held D83D and give U+1F600.
  decoder.reset();
  EXPECT_EQ(decoder.decode(L"\xDE00"), "\xEF\xBF\xBD");
}

TEST(Utf16Decoder, ATypedLineLongerThanOneConsoleReadIsOneLine) {
  // As the console hands it over: 1,024 units a read, the pair cut after the first 1,023 letters.
  const std::wstring typed = std::wstring(1023, L'a') +
                             L"\xD83D\xDE00"
                             L"b\r\n";
  const std::string name = std::string(1023, 'a') +
                           "\xF0\x9F\x98\x80"
                           "b";
  Utf16Decoder decoder;
  LineReader lines;
  // 1,028 units make two reads: 1,023 letters and the high half, then the low half, b, CR and LF.
  for (std::size_t start = 0; start < typed.size(); start += 1024) {
    lines.add(decoder.decode(std::wstring_view(typed).substr(start, 1024)));
  }
  EXPECT_EQ(lines.next_line(), name);
  EXPECT_EQ(lines.next_line(), std::nullopt);
}

// The result is the largest cut within the limit that leaves sequences whole. In abc plus C3 A9
// with limit 4, the sequence takes bytes 3 and 4, so the cut falls back to 3. Continuation bytes
// alone are cut at 4, since a length of 0 would give a loop over pieces no progress.
TEST(Utf8PrefixLength, NeverCutsInsideASequence) {
  struct Case {
    std::string bytes;
    std::size_t limit;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"abc", 8, 3},                       // all of it fits
      {"abcdefgh", 4, 4},                  // ASCII cuts anywhere
      {"abc\xC3\xA9", 4, 3},               // before a two-byte sequence
      {"a\xF0\x9F\x98\x80z", 4, 1},        // before a four-byte sequence
      {"a\xF0\x9F\x98\x80z", 5, 5},        // after it
      {"\x80\x80\x80\x80\x80\x80", 4, 4},  // no sequence start in reach: cut at the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(utf8_prefix_length(c.bytes, c.limit), c.length);
  }
}

TEST(StandardStreamsWin32, TheConsoleReadsLinesFromAPipeUntilItsEnd) {
  Pipe in;
  Pipe out;
  const std::string typed = "yes\r\ncaf\xC3\xA9\nlast";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(in.write_end.get(), typed.data(), static_cast<DWORD>(typed.size()),
                        &written, nullptr));
  // With the write end closed, the pipe's end follows the unfinished last line, so that text is
  // given as a line and the next prompt throws.
  in.write_end.reset();
  Redirect input(STD_INPUT_HANDLE, in.read_end.get());
  Redirect output(STD_OUTPUT_HANDLE, out.write_end.get());
  SystemConsole console;
  EXPECT_EQ(console.prompt("Q? "), "yes");
  EXPECT_EQ(console.prompt("Q? "), "caf\xC3\xA9");
  EXPECT_EQ(console.prompt("Q? "), "last");
  EXPECT_THROW(console.prompt("Q? "), EndOfInput);
  console.say("bye");
  // The fourth prompt is written before its read finds the end, hence four of them; say adds the
  // CR LF, prompt adds nothing.
  EXPECT_EQ(out.drain(), "Q? Q? Q? Q? bye\r\n");
}

TEST(StandardStreamsWin32, AFailingWriteOrReadIsAConsoleError) {
  Pipe closed;
  closed.read_end.reset();  // nobody reads: every write fails
  {
    Redirect output(STD_OUTPUT_HANDLE, closed.write_end.get());
    try {
      SystemConsole().say("lost");
      FAIL() << "written";
    } catch (const ConsoleError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("cannot write to standard output: "))
          << e.what();
    }
  }
  Redirect input(STD_INPUT_HANDLE, closed.write_end.get());  // not open for reading
  try {
    ConsoleState state;
    read_standard_input(state);
    FAIL() << "read";
  } catch (const ConsoleError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("cannot read standard input: ")) << e.what();
  }
}

TEST(StandardStreamsWin32, ReportFailureWritesTheLineWithoutAllocating) {
  Pipe err;
  std::string message = "cannot write requirements.txt: ";
  for (int i = 0; i < 300; ++i) message += "caf\xC3\xA9 \xF0\x9F\x98\x80 ";
  Redirect error(STD_ERROR_HANDLE, err.write_end.get());
  ConsoleState state;
  // The message, 31 + 300 * 11 = 3,331 bytes, is built before the first count, and the difference
  // is taken before EXPECT_EQ, which may allocate itself.
  const long before = allocations;
  report_failure(state, message);
  const long made = allocations - before;
  EXPECT_EQ(made, 0);
  EXPECT_EQ(err.drain(), "tollvane: " + message + "\r\n");
}

// In a process of its own: the interrupt lasts for the rest of it.
TEST(StandardStreamsWin32, AfterAnInterruptTheDiagnosticWaitsOnlyAShortWhileForStandardError) {
  EXPECT_EXIT(
      {
        note_interrupt();
        ConsoleState state;
        // Taken: whole, however many pieces it is written in.
        std::string message = "cannot write requirements.txt: ";
        for (int i = 0; i < 600; ++i) message += "caf\xC3\xA9 \xF0\x9F\x98\x80 ";
        Pipe room;
        {
          const Redirect error(STD_ERROR_HANDLE, room.write_end.get());
          report_failure(state, message);
        }
        const bool whole = room.drain() == "tollvane: " + message + "\r\n";
        // Full, with nobody reading: given up on.
        HANDLE read_raw = nullptr;
        HANDLE write_raw = nullptr;
        if (!CreatePipe(&read_raw, &write_raw, nullptr, 4096)) death_test::fail("no pipe");
        std::thread([write_raw] {
          // Static, to keep 1 MiB off the thread's stack. It is far more than a pipe of 4,096
          // bytes is meant to hold, so the write stays blocked and keeps the pipe full for the
          // diagnostic.
          static char bytes[1 << 20];
          DWORD written = 0;
          WriteFile(write_raw, bytes, sizeof bytes, &written, nullptr);
        }).detach();
        Sleep(300);
        const Redirect error(STD_ERROR_HANDLE, write_raw);
        const ULONGLONG start = GetTickCount64();
        report_failure(state, "interrupted");
        const ULONGLONG took = GetTickCount64() - start;
        death_test::exit_checked({{"a diagnostic that is taken is written whole", whole},
                                  {"a full pipe is waited for half a second", took >= 400},
                                  {"and no longer", took <= 3000}});
      },
      ::testing::ExitedWithCode(0), "");
}

// Ctrl-C ends a read that waits for a pipe nobody writes to, and a write to one nobody reads,
// as the console's handler takes it; each in a process of its own.
TEST(StandardStreamsWin32, CtrlCEndsAReadOrWriteThatAPipeHoldsUp) {
  for (const bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "read" : "write");
    EXPECT_EXIT(
        {
          install_interrupt_handling();
          HANDLE read_raw = nullptr;
          HANDLE write_raw = nullptr;
          if (!CreatePipe(&read_raw, &write_raw, nullptr, 4096)) death_test::fail("no pipe");
          const Redirect redirected(reading ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE,
                                    reading ? read_raw : write_raw);
          std::thread ctrl_c([] {
            // Gives the main thread time to get into the blocked call. The handler is then called
            // directly, so no real console event is raised.
            Sleep(500);
            on_console_event(CTRL_C_EVENT);
          });
          const ULONGLONG start = GetTickCount64();
          std::string what;
          ConsoleState state;
          try {
            if (reading) {
              read_standard_input(state);
            } else {
              // 1 MiB into a 4,096-byte pipe cannot finish unread.
              write_standard_output(state, std::string(1 << 20, 'x'));
            }
          } catch (const std::exception& e) {
            what = e.what();
          }
          const ULONGLONG took = GetTickCount64() - start;
          ctrl_c.join();
          death_test::exit_checked({{"it ends in Interrupted, not " + what, what == "interrupted"},
                                    {"soon after the Ctrl-C", took <= 5000}});
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace tollvane
