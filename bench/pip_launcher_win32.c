/* The least a program can do to run pip as tollvane does in mode all: start `pip freeze`, then
 * `pip install --upgrade NAME` for NAME1 to NAME<count>, one at a time, each by the full path
 * given, with our console and handles, waited for to its end. The yardstick of
 * launch_bench.py.
 *
 *   pip_launcher_win32 PIP_EXE PREFIX COUNT
 */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

static int run(const wchar_t* program, wchar_t* command_line) {
  STARTUPINFOW startup;
  PROCESS_INFORMATION process;
  DWORD code = 1;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessW(program, command_line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    fwprintf(stderr, L"pip_launcher_win32: cannot start %ls: error %lu\n", program, GetLastError());
    exit(1);
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return (int)code;
}

int wmain(int argc, wchar_t** argv) {
  wchar_t command_line[1024];
  long count;
  long i;
  if (argc != 4) {
    fwprintf(stderr, L"usage: pip_launcher_win32 PIP_EXE PREFIX COUNT\n");
    return 2;
  }
  count = wcstol(argv[3], NULL, 10);
  swprintf(command_line, 1024, L"pip freeze");
  if (run(argv[1], command_line) != 0) return 1;
  for (i = 1; i <= count; ++i) {
    swprintf(command_line, 1024, L"pip install --upgrade %ls%ld", argv[2], i);
    if (run(argv[1], command_line) != 0) return 1;
  }
  return 0;
}
