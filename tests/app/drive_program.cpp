// Drives a delivered program from outside, as a user would: starts it, finds
// its dialog by the caption, clicks Start, waits for "Finished." in the status
// line and closes it. Checks the buttons on the way and the exit code, and
// compares the program's log with what quorvel-batch writes for the same
// variant. Optionally saves a screenshot of the running dialog.
//
//   drive_program <program.exe> <caption> <quorvel-batch.exe> <time|classic> <work folder>
//                 [--screenshot <file.png> <milliseconds after Start>]

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

constexpr int kStart = 102, kStop = 103, kStatus = 112;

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

HWND FindDialog(const std::string& caption, DWORD processId) {
  for (int i = 0; i < 300; ++i) {
    HWND found = nullptr;
    while ((found = ::FindWindowExA(nullptr, found, "#32770", caption.c_str())) != nullptr) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(found, &owner);
      if (owner == processId) return found;
    }
    ::Sleep(100);
  }
  return nullptr;
}

std::string Text(HWND window) {
  char text[256] = "";
  ::SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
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
  if (argc != 6 && argc != 9) {
    std::fprintf(stderr,
                 "usage: drive_program <program.exe> <caption> <quorvel-batch.exe> <time|classic> <work folder> "
                 "[--screenshot <file.png> <ms>]\n");
    return 2;
  }
  const std::string program = WindowsPath(argv[1]), caption = argv[2], batch = WindowsPath(argv[3]);
  const std::string variant = argv[4];
  const std::string folder = std::filesystem::absolute(WindowsPath(argv[5])).string();
  const std::string screenshot = argc == 9 ? WindowsPath(argv[7]) : "";
  const DWORD screenshotAfter = argc == 9 ? static_cast<DWORD>(std::stoul(argv[8])) : 0;

  std::filesystem::create_directories(folder);
  const std::string log = folder + "\\ccdata_temp_result.txt";
  const std::string batchLog = folder + "\\batch.txt";
  ::DeleteFileA(log.c_str());

  Process run("\"" + program + "\"", folder);
  Check(run.started, "start " + program);
  if (!run.started) return 1;
  const HWND dialog = FindDialog(caption, run.info.dwProcessId);
  Check(dialog != nullptr, "a dialog captioned '" + caption + "'");
  if (dialog == nullptr) return 1;
  const HWND start = ::GetDlgItem(dialog, kStart), stop = ::GetDlgItem(dialog, kStop);
  const HWND status = ::GetDlgItem(dialog, kStatus);
  Check(::IsWindowEnabled(start) && !::IsWindowEnabled(stop), "Start enabled and Stop disabled at first");

  const DWORD clicked = ::GetTickCount();
  ::SendMessageA(start, BM_CLICK, 0, 0);
  Check(!::IsWindowEnabled(start) && ::IsWindowEnabled(stop), "Stop enabled and Start disabled while running");
  if (!screenshot.empty()) {
    ::Sleep(screenshotAfter);
    Check(SaveScreenshot(dialog, screenshot), "screenshot " + screenshot);
  }

  bool finished = false;
  for (int i = 0; i < 30000 && !finished; ++i) {
    finished = Text(status) == "Finished.";
    if (!finished) ::Sleep(10);
  }
  const double runSeconds = (::GetTickCount() - clicked) / 1000.0;
  Check(finished, "\"Finished.\" in the status line, not '" + Text(status) + "'");
  Check(::IsWindowEnabled(start) && !::IsWindowEnabled(stop), "Start enabled and Stop disabled at the end");

  ::PostMessageA(dialog, WM_CLOSE, 0, 0);
  const long code = run.Wait(30000);
  Check(code == 0, "exit code " + std::to_string(code) + ", expected 0");

  Process reference("\"" + batch + "\" --threshold " + variant + " --quiet --log \"" + batchLog + "\"", folder);
  Check(reference.started && reference.Wait(600000) == 0, "quorvel-batch --threshold " + variant);
  const std::string programLog = ReadAll(log), expected = ReadAll(batchLog);
  Check(!programLog.empty() && programLog == expected, "the program's log equals quorvel-batch's");

  if (g_failures == 0) {
    std::printf("ok: %s ran to the end in %.2f s; its log equals quorvel-batch's\n", argv[1], runSeconds);
  }
  return g_failures == 0 ? 0 : 1;
}
