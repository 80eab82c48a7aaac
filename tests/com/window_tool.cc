// Acts on the progress window of a running import from outside, as a user would:
//   window_tool click-cancel      clicks "Avbryt" (exit 0 when the window was there)
//   window_tool count             exit code: how many progress windows are open
//   window_tool screenshot FILE   saves the window as a 24-bit BMP (exit 0 when saved)
//   window_tool idle              waits until killed: keeps the Wine session (desktop, services)
//                                 up between the suites' processes
// The suites call it from inside the host's database calls, while the window is up.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

constexpr wchar_t kClass[] = L"ZelkorStatus1";

BOOL CALLBACK CountWindows(HWND window, LPARAM count) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wcscmp(name, kClass) == 0) ++*reinterpret_cast<int*>(count);
  return TRUE;
}

int ClickCancel() {
  HWND window = FindWindowW(kClass, nullptr);
  HWND button = window ? FindWindowExW(window, nullptr, L"Button", L"Avbryt") : nullptr;
  if (button == nullptr) return 1;
  PostMessageW(button, BM_CLICK, 0, 0);
  return 0;
}

int Screenshot(const wchar_t* path) {
  HWND window = FindWindowW(kClass, nullptr);
  if (window == nullptr) return 1;
  RECT r{};
  GetWindowRect(window, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  const DWORD stride = ((width * 3 + 3) / 4) * 4, size = stride * height;
  BITMAPFILEHEADER file{
      0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + size), 0, 0,
      sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
  int result = 1;
  if (FILE* out = _wfopen(path, L"wb")) {
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
    std::fwrite(bits, 1, size, out);
    std::fclose(out);
    result = 0;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wcscmp(argv[1], L"click-cancel") == 0) return ClickCancel();
  if (argc >= 2 && std::wcscmp(argv[1], L"count") == 0) {
    int count = 0;
    EnumWindows(CountWindows, reinterpret_cast<LPARAM>(&count));
    return count;
  }
  if (argc >= 3 && std::wcscmp(argv[1], L"screenshot") == 0) return Screenshot(argv[2]);
  if (argc >= 2 && std::wcscmp(argv[1], L"idle") == 0) {
    Sleep(INFINITE);
    return 0;
  }
  std::fputs("usage: window_tool click-cancel | count | screenshot FILE | idle\n", stderr);
  return 2;
}
