/*
 * Shows the system's item dialog for picking one folder and returns its path in UTF-8.
 * ChooseFolder sets up COM for the thread, configures and shows the dialog, then reads the path
 * from the item picked. Text is widened on the way in and narrowed on the way out, and a failed
 * step that matters goes to Fail, which throws, so cleanup is left to destructors.
 */
#include "platform/win32/folder_chooser.h"

#include <objbase.h>
#include <shobjidl.h>

#include <memory>

#include "platform/sysutils.h"
#include "platform/translation.h"

namespace platform::win32 {

namespace {

// The first call only measures, the second fills. The length is passed explicitly, so no
// terminator is counted, and empty text gives an empty string.
std::wstring Wide(const std::string& text) {
  const int length = static_cast<int>(text.size());
  const int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(chars > 0 ? chars : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), chars);
  return wide;
}

std::string Utf8(const wchar_t* text) {
  // The length -1 makes the count include the NUL: "E:\" measures 4 bytes and ends as 3. A failed
  // conversion measures 0, and the minimum of one byte leaves pop_back something to remove.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(bytes > 1 ? bytes : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), bytes, nullptr, nullptr);
  converted.pop_back();  // the terminating NUL
  return converted;
}

struct Releaser {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <class T>
using ComPtr = std::unique_ptr<T, Releaser>;

// The system's own words for what went wrong, in the user's language, where it has some.
[[noreturn]] void Fail(HRESULT result) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Kept when the system has no text for the code.
  std::string reason = "error " + std::to_string(static_cast<unsigned long>(result));
  if (n > 0 && text != nullptr) {
    reason = Utf8(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
      reason.pop_back();
    }
  }
  if (text != nullptr) {
    LocalFree(text);
  }
  throw Exception(Format(Tr("Cannot show the folder chooser: %s"), {reason}));
}

}  // namespace

std::optional<std::string> ChooseFolder(HWND owner, const std::string& title,
                                        const std::string& start) {
  // The dialog's own windows need a single-threaded apartment on this, the window's thread.
  const HRESULT initialised =
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // RPC_E_CHANGED_MODE means the thread already runs COM in another mode. The dialog is still
  // tried, but that call took no reference, so none is owed back.
  if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) {
    Fail(initialised);
  }
  // Declared before the COM pointers, so it is destroyed after them: they must release their
  // objects while COM is still up. S_FALSE, from a thread already initialised, counts as success
  // and is owed too.
  struct Uninitialise {
    bool owed;
    ~Uninitialise() {
      if (owed) {
        CoUninitialize();
      }
    }
  } uninitialise{SUCCEEDED(initialised)};

  IFileOpenDialog* raw = nullptr;
  HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IFileOpenDialog, reinterpret_cast<void**>(&raw));
  if (FAILED(result)) {
    Fail(result);
  }
  const ComPtr<IFileOpenDialog> dialog(raw);
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(Wide(title).c_str());
  IShellItem* folder = nullptr;
  // A start folder that cannot be resolved is no error: the dialog then opens where it chooses
  // itself.
  if (SUCCEEDED(SHCreateItemFromParsingName(Wide(start).c_str(), nullptr, IID_IShellItem,
                                            reinterpret_cast<void**>(&folder)))) {
    dialog->SetFolder(folder);
    folder->Release();
  }
  result = dialog->Show(owner);
  // Cancel arrives as a failure code, so it must be tested before FAILED or it would be thrown as
  // an error.
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    return std::nullopt;
  }
  if (FAILED(result)) {
    Fail(result);
  }
  IShellItem* chosen = nullptr;
  result = dialog->GetResult(&chosen);
  if (FAILED(result)) {
    Fail(result);
  }
  const ComPtr<IShellItem> item(chosen);
  wchar_t* path = nullptr;
  result = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (FAILED(result)) {
    Fail(result);
  }
  // Copied before the shell's buffer is freed.
  std::string utf8 = Utf8(path);
  CoTaskMemFree(path);
  return utf8;
}

}  // namespace platform::win32
