// Drives a delivered program from outside, as a user would: starts it, waits
// until its dialog is on the screen and the program waits for input, clicks
// Start, waits for "Finished." in the status line and closes it. Checks the
// buttons on the way and the exit code, and compares the program's log with
// what quorvel-batch writes for the same variant. Optionally saves a
// screenshot of the running dialog.
//
//   drive_program <program.exe> <caption> <quorvel-batch.exe> <time|classic> <work folder>
//                 [--screenshot <file.png> <milliseconds after Start>]
//
// Exit codes: 0 every check passed, 1 a check failed, 2 bad arguments.

#include <windows.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

constexpr int kStart = 102, kStop = 103, kStatus = 112;

// Generous bounds for what takes well under a second on an idle machine.
constexpr DWORD kStartUpMs = 60000;
constexpr DWORD kAnswerMs = 10000;
constexpr DWORD kWholeRunMs = 300000;
constexpr unsigned long kLongestScreenshotDelayMs = 600000;

constexpr char kUsage[] =
    "usage: drive_program <program.exe> <caption> <quorvel-batch.exe> <time|classic> <work folder> "
    "[--screenshot <file.png> <milliseconds after Start>]\n";

int g_failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++g_failures;
  }
}

// Unix paths reach Windows programs through drive Z:.
std::string WindowsPath(const std::string& path) {
  std::string result = path.size() > 0 && path[0] == '/' ? "Z:" + path : path;
  for (char& ch : result) {
    if (ch == '/') ch = '\\';
  }
  return result;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

struct Process {
  PROCESS_INFORMATION info{};
  bool started = false;

  Process(const std::string& commandLine, const std::string& folder) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                               &info) != FALSE;
  }
  ~Process() {
    if (!started) return;
    if (::WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(info.hProcess, 99);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
  }
  // The exit code once it has ended, or -1 after the time-out.
  long Wait(DWORD milliseconds) {
    if (::WaitForSingleObject(info.hProcess, milliseconds) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    return static_cast<long>(code);
  }
};

// Polls `done` until it holds or `milliseconds` have passed.
template <class Done>
bool WaitUntil(Done done, DWORD milliseconds) {
  const DWORD start = ::GetTickCount();
  while (!done()) {
    if (::GetTickCount() - start >= milliseconds) return false;
    ::Sleep(10);
  }
  return true;
}

// The process's dialog once it is on the screen. The window can be found as
// soon as it exists, before its initialisation has set the buttons; the
// program shows it only after that.
HWND FindShownDialog(const std::string& caption, DWORD processId) {
  HWND dialog = nullptr;
  WaitUntil(
      [&] {
        HWND found = nullptr;
        while ((found = ::FindWindowExA(nullptr, found, "#32770", caption.c_str())) != nullptr) {
          DWORD owner = 0;
          ::GetWindowThreadProcessId(found, &owner);
          if (owner == processId && ::IsWindowVisible(found)) {
            dialog = found;
            return true;
          }
        }
        return false;
      },
      kStartUpMs);
  return dialog;
}

// A program that has stopped answering gives an empty text rather than
// holding the driver up.
std::string Text(HWND window) {
  char text[256] = "";
  DWORD_PTR length = 0;
  if (::SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                            kAnswerMs, &length) == 0) {
    return "";
  }
  return text;
}

struct Arguments {
  std::string program, caption, batch, variant, folder, screenshot;
  DWORD screenshotAfter = 0;
};

bool ParseMilliseconds(const char* text, DWORD& milliseconds) {
  const char* end = text + std::strlen(text);
  unsigned long value = 0;
  const auto [rest, error] = std::from_chars(text, end, value);
  if (error != std::errc() || rest != end || rest == text || value > kLongestScreenshotDelayMs) return false;
  milliseconds = static_cast<DWORD>(value);
  return true;
}

bool ParseArguments(int argc, char** argv, Arguments& args) {
  if (argc != 6 && argc != 9) return false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '\0') return false;
  }
  args.program = WindowsPath(argv[1]);
  args.caption = argv[2];
  args.batch = WindowsPath(argv[3]);
  args.variant = argv[4];
  if (args.variant != "time" && args.variant != "classic") return false;
  args.folder = std::filesystem::absolute(WindowsPath(argv[5])).string();
  if (argc == 9) {
    if (std::strcmp(argv[6], "--screenshot") != 0 || !ParseMilliseconds(argv[8], args.screenshotAfter)) return false;
    args.screenshot = WindowsPath(argv[7]);
  }
  return true;
}

// The dialog as it is on the screen, frame and caption included.
bool SaveScreenshot(HWND dialog, const std::string& path) {
  RECT r;
  ::GetWindowRect(dialog, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ previous = ::SelectObject(dc, bitmap);
  ::BitBlt(dc, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  ::SelectObject(dc, previous);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> bgra(static_cast<std::size_t>(w) * h * 4);
  ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(h), bgra.data(), &info, DIB_RGB_COLORS);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  ::ReleaseDC(nullptr, screen);
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
    rgb[3 * i] = bgra[4 * i + 2];
    rgb[3 * i + 1] = bgra[4 * i + 1];
    rgb[3 * i + 2] = bgra[4 * i];
  }
  return stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!ParseArguments(argc, argv, args)) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::filesystem::create_directories(args.folder);
  const std::string log = args.folder + "\\ccdata_temp_result.txt";
  const std::string batchLog = args.folder + "\\batch.txt";
  ::DeleteFileA(log.c_str());

  Process run("\"" + args.program + "\"", args.folder);
  Check(run.started, "start " + args.program);
  if (!run.started) return 1;
  const HWND dialog = FindShownDialog(args.caption, run.info.dwProcessId);
  Check(dialog != nullptr, "a dialog captioned '" + args.caption + "' on the screen");
  if (dialog == nullptr) return 1;
  // Shown, painted and in its message loop: what a user sees first.
  Check(::WaitForInputIdle(run.info.hProcess, kStartUpMs) == 0, "the program waits for input");
  const HWND start = ::GetDlgItem(dialog, kStart), stop = ::GetDlgItem(dialog, kStop);
  const HWND status = ::GetDlgItem(dialog, kStatus);
  Check(start != nullptr && stop != nullptr && status != nullptr, "Start, Stop and the status line");
  if (start == nullptr || stop == nullptr || status == nullptr) return 1;
  Check(::IsWindowEnabled(start) && !::IsWindowEnabled(stop), "Start enabled and Stop disabled at first");

  const DWORD clicked = ::GetTickCount();
  ::SendMessageA(start, BM_CLICK, 0, 0);
  Check(!::IsWindowEnabled(start) && ::IsWindowEnabled(stop), "Stop enabled and Start disabled while running");
  if (!args.screenshot.empty()) {
    ::Sleep(args.screenshotAfter);  // the moment of the run to be shown, not a wait for anything
    Check(SaveScreenshot(dialog, args.screenshot), "screenshot " + args.screenshot);
  }

  const bool finished = WaitUntil([&] { return Text(status) == "Finished."; }, kWholeRunMs);
  const double runSeconds = (::GetTickCount() - clicked) / 1000.0;
  Check(finished, "\"Finished.\" in the status line, not '" + Text(status) + "'");
  Check(::IsWindowEnabled(start) && !::IsWindowEnabled(stop), "Start enabled and Stop disabled at the end");

  ::PostMessageA(dialog, WM_CLOSE, 0, 0);
  const long code = run.Wait(30000);
  Check(code == 0, "exit code " + std::to_string(code) + ", expected 0");

  Process reference("\"" + args.batch + "\" --threshold " + args.variant + " --quiet --log \"" + batchLog + "\"",
                    args.folder);
  Check(reference.started && reference.Wait(600000) == 0, "quorvel-batch --threshold " + args.variant);
  const std::string programLog = ReadAll(log), expected = ReadAll(batchLog);
  Check(!programLog.empty() && programLog == expected, "the program's log equals quorvel-batch's");

  if (g_failures == 0) {
    std::printf("ok: %s ran to the end in %.2f s; its log equals quorvel-batch's\n", argv[1], runSeconds);
  }
  return g_failures == 0 ? 0 : 1;
}
