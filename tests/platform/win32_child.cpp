// A child for the tests of the Win32 platform layer, started under any name (often pip.exe):
//   echo ARG...   writes each argument as "[ARG]" in UTF-8, as the wide command line holds it
//   exit CODE     ends with the 32-bit exit code CODE (decimal, read as unsigned)
//   self          writes the full path it was started from, in UTF-8
//   leave MS [EVENT]   starts a copy of itself as "linger MS [EVENT]" that keeps our standard
//                      output, writes "listing\n" and ends at once
//   linger MS [EVENT]  ignores Ctrl-C, waits MS milliseconds, or less if the named event EVENT
//                      is set, then writes "late\n"
//   touch PATH    creates the file PATH
//   zeros COUNT   writes COUNT NUL bytes
//   signal HANDLE sets the event that the handle of that number (decimal) names, if it has one
// With TOLLVANE_CHILD_LEAVE=MS in its environment, any command line does what "leave MS" does
// after raising Ctrl-C on the console, which it ignores itself: pip that leaves a process behind.
// Any other command line says so on standard error and ends with 99, so that a copy planted
// where nothing may be run shows up when it is run after all.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void write_text(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
}

// The copy gets our standard output and no other handle, so that it holds only what pip's
// leftover would hold.
int leave(const std::wstring& milliseconds, const std::wstring& event) {
  wchar_t path[32768];
  GetModuleFileNameW(nullptr, path, 32768);
  std::wstring command_line = L"child linger " + milliseconds + L" " + event;
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdOutput = output;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &output,
                                 sizeof output, nullptr, nullptr) ||
      !CreateProcessW(path, command_line.data(), nullptr, nullptr, TRUE,
                      EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                      &process)) {
    return 98;
  }
  DeleteProcThreadAttributeList(attributes);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  write_text("listing\n");
  return 0;
}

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
  if (const wchar_t* leave_for = _wgetenv(L"TOLLVANE_CHILD_LEAVE")) {
    SetConsoleCtrlHandler(nullptr, TRUE);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    return leave(leave_for, L"");
  }
  if (mode == L"leave" && (argc == 3 || argc == 4))
    return leave(argv[2], argc == 4 ? argv[3] : L"");
  if (mode == L"linger" && (argc == 3 || argc == 4)) {
    SetConsoleCtrlHandler(nullptr, TRUE);
    const DWORD milliseconds = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    const HANDLE event = argc == 4 ? CreateEventW(nullptr, TRUE, FALSE, argv[3]) : nullptr;
    if (event) {
      WaitForSingleObject(event, milliseconds);
    } else {
      Sleep(milliseconds);
    }
    write_text("late\n");
    return 0;
  }
  if (mode == L"touch" && argc == 3) {
    const HANDLE file =
        CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 98;
    CloseHandle(file);
    return 0;
  }
  if (mode == L"signal" && argc == 3) {
    SetEvent(
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 10))));
    return 0;
  }
  if (mode == L"zeros" && argc == 3) {
    static const char zeros[65536] = {};
    for (unsigned long long left = std::wcstoull(argv[2], nullptr, 10); left > 0;) {
      const DWORD chunk = left < sizeof zeros ? static_cast<DWORD>(left) : sizeof zeros;
      DWORD written = 0;
      if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), zeros, chunk, &written, nullptr)) return 98;
      left -= written;
    }
    return 0;
  }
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
