// A child for the tests of the Win32 platform layer, started under any name (often pip.exe):
//   echo ARG...   writes each argument as "[ARG]" in UTF-8, as the wide command line holds it
//   exit CODE     ends with the 32-bit exit code CODE (decimal, read as unsigned)
//   self          writes the full path it was started from, in UTF-8
// Any other command line says so on standard error and ends with 99, so that a copy planted
// where nothing may be run shows up when it is run after all.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

void write_utf8(const wchar_t* text, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(size), &written,
            nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"echo") {
    for (int i = 2; i < argc; ++i) {
      const std::wstring piece = L"[" + std::wstring(argv[i]) + L"]";
      write_utf8(piece.data(), static_cast<int>(piece.size()));
    }
    return 0;
  }
  if (mode == L"exit" && argc == 3) {
    ExitProcess(static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10)));
  }
  if (mode == L"self" && argc == 2) {
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    write_utf8(path, static_cast<int>(length));
    return 0;
  }
  const char message[] = "win32_child: unexpected arguments\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, sizeof message - 1, &written, nullptr);
  return 99;
}
