// Forms and controls on Win32: a form is a top-level window of its own class
// built from its stored description (stored_form.h), its controls the
// system's buttons, static texts and progress bar, found there by name. The
// form's window procedure passes clicks, drops, posted work and closing on,
// paints the form's colours, and moves the focus among the controls as a
// dialog does (Tab, Shift+Tab, Return on the focused button).
// <windows.h> first, which the system's other headers need.
#include "window/platform/win32/win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "window/platform/application.h"
#include "window/platform/win32/stored_form.h"

namespace platform {
namespace {

using win32::StoredControl;
using win32::StoredFont;
using win32::StoredForm;
using win32::Wide;

constexpr wchar_t kFormClass[] = L"RecconvertForm";
// The program's icon in its resources (window/recconvert.rc).
constexpr wchar_t kIconResource[] = L"IDI_ICON1";
// The designed pixels are pixels of a screen of 96 per inch.
constexpr int kDesignedDpi = 96;
// Space left between the widest text and the window's right edge when the
// window has to widen for it.
constexpr int kRightMargin = 8;
// The controls' identifiers: this plus their place in the description.
constexpr int kFirstControlId = 100;

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

HICON ProgramIcon(int size) {
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), kIconResource, IMAGE_ICON, size, size, LR_SHARED));
}

// The class of every form's window, registered once with the program's icon
// (none where the program has no icon in its resources, as in tests).
void RegisterFormClass() {
  static const bool registered = [] {
    WNDCLASSEXW formClass{};
    formClass.cbSize = sizeof formClass;
    formClass.style = CS_DBLCLKS;
    formClass.lpfnWndProc = FormProcedure;
    formClass.hInstance = GetModuleHandleW(nullptr);
    formClass.hIcon = ProgramIcon(GetSystemMetrics(SM_CXICON));
    formClass.hIconSm = ProgramIcon(GetSystemMetrics(SM_CXSMICON));
    formClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    formClass.lpszClassName = kFormClass;
    if (RegisterClassExW(&formClass) == 0) {
      throw std::runtime_error("the form's window class cannot be registered");
    }
    return true;
  }();
  (void)registered;
}

// The screen's pixels per inch where window is: per monitor where the system
// tells it (Windows 10 and later), the system's otherwise.
int DpiOf(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr && window != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi != 0) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDesignedDpi;
}

struct DeleteObjectOf {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, DeleteObjectOf>;
using UniqueBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, DeleteObjectOf>;

UniqueFont MakeFont(const StoredFont& font, const std::wstring& face, int dpi) {
  return UniqueFont(CreateFontW(-MulDiv(font.height, dpi, kDesignedDpi), 0, 0, 0,
                                font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face.c_str()));
}

// The size of window's text drawn in font.
SIZE TextSize(HWND window, HFONT font) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  SIZE size{0, 0};
  HDC dc = GetDC(window);
  const HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  GetTextExtentPoint32W(dc, text.c_str(), length, &size);
  size.cy = metrics.tmHeight;
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return size;
}

bool IsButton(HWND window) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  return lstrcmpiW(name, WC_BUTTONW) == 0;
}

}  // namespace

// One control of a form, as its window was made from the description.
struct FormControl {
  const StoredControl* stored;
  HWND window;
  UniqueFont font;  // none: the form's
};

struct TForm::Native {
  TForm* form = nullptr;
  HWND window = nullptr;
  const StoredForm* stored = nullptr;
  std::vector<FormControl> controls;
  std::wstring face;
  UniqueFont font;
  UniqueBrush background;
  // The smallest client area the user may give the window, in pixels of 96
  // per inch (SetMinimumClientSize), and the window's size for it, frame and
  // all, on this screen (WM_GETMINMAXINFO).
  SIZE minimumClient{0, 0};
  SIZE minimumSize{0, 0};
  // The screen's pixels per inch the form is laid out for.
  int dpi = kDesignedDpi;
  // Work posted to the event loop, oldest first.
  std::deque<std::function<void()>> posted;
  std::vector<std::function<void()>> afterFirstPaint;
  bool painted = false;
  TDropFilesEvent onDropFiles;
  std::unordered_map<HWND, std::function<void()>> clicks;
  // The control that has the focus while the form is active.
  HWND focus = nullptr;
  win32::BusyWork* busy = nullptr;

  FormControl* ControlOf(HWND control) {
    const auto found = std::find_if(controls.begin(), controls.end(),
                                    [&](const FormControl& c) { return c.window == control; });
    return found == controls.end() ? nullptr : &*found;
  }

  COLORREF TextColourOf(const FormControl& control) const {
    const StoredFont& font = control.stored->font ? *control.stored->font : stored->font;
    return font.colour.value_or(GetSysColor(COLOR_WINDOWTEXT));
  }

  // The focused button shows as the one Return presses, as in a dialog.
  void MarkDefaultButton(HWND focused) {
    for (const FormControl& control : controls) {
      if (control.stored->kind != StoredControl::Kind::Button) continue;
      SendMessageW(control.window, BM_SETSTYLE,
                   control.window == focused ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
  }

  void Focus(HWND control) {
    focus = control;
    if (GetActiveWindow() == window && IsWindowVisible(control)) SetFocus(control);
  }

  // The button Return presses: the focused one, as in a dialog, or failing
  // that the first one shown.
  LRESULT DefaultButtonId() const {
    HWND focused = GetFocus();
    const FormControl* pressed = nullptr;
    for (const FormControl& control : controls) {
      if (control.stored->kind != StoredControl::Kind::Button || !IsWindowVisible(control.window)) {
        continue;
      }
      if (control.window == focused) return MAKELRESULT(GetDlgCtrlID(control.window), DC_HASDEFID);
      if (pressed == nullptr) pressed = &control;
    }
    return pressed != nullptr ? MAKELRESULT(GetDlgCtrlID(pressed->window), DC_HASDEFID) : 0;
  }

  void Layout(int dpi);
  // The window's size, frame and all, for a client area of that size.
  SIZE OuterSize(SIZE client) const {
    RECT outer{0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    return {outer.right - outer.left, outer.bottom - outer.top};
  }
  void RunFirstPaintActions();
  bool TakeDrop(HDROP drop);
  void Close();
};

// Places and sizes the controls and the window for dpi, in fonts of that
// size; labels that take their text's size take it, and the window widens
// where a text would otherwise be cut off. A window the user made larger
// keeps its size, in the new screen's pixels.
void TForm::Native::Layout(int newDpi) {
  const int previousDpi = std::exchange(dpi, newDpi);
  auto scaled = [newDpi](int pixels) { return MulDiv(pixels, newDpi, kDesignedDpi); };
  font = MakeFont(stored->font, face, dpi);
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  int textRight = 0;
  for (FormControl& control : controls) {
    const StoredControl& stored = *control.stored;
    control.font = stored.font ? MakeFont(*stored.font, face, dpi) : nullptr;
    HFONT shown = control.font ? control.font.get() : font.get();
    SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(shown), FALSE);
    SIZE size{scaled(stored.width), scaled(stored.height)};
    if (stored.autoSize) size = TextSize(control.window, shown);
    SetWindowPos(control.window, nullptr, scaled(stored.left), scaled(stored.top), size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(control.window, nullptr, TRUE);
    if (stored.kind == StoredControl::Kind::Label) {
      textRight = std::max<int>(textRight, scaled(stored.left) + size.cx);
    }
  }
  const SIZE laidOut{std::max(scaled(stored->clientWidth), textRight + scaled(kRightMargin)),
                     scaled(stored->clientHeight)};
  minimumSize = OuterSize({scaled(minimumClient.cx), scaled(minimumClient.cy)});
  RECT now{};
  GetClientRect(window, &now);
  const SIZE size =
      OuterSize({std::max<LONG>(laidOut.cx, MulDiv(now.right, newDpi, previousDpi)),
                 std::max<LONG>(laidOut.cy, MulDiv(now.bottom, newDpi, previousDpi))});
  SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(window, nullptr, TRUE);
}

// The children are painted first, so that work begun then (a conversion
// started from the command line) does not find the window half drawn.
void TForm::Native::RunFirstPaintActions() {
  if (std::exchange(painted, true)) return;
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  for (auto& action : std::exchange(afterFirstPaint, {})) form->Post(std::move(action));
}

// The drop's files, passed to the form's handler. The system hands a window
// files alone: text, pictures and web links dragged to it are refused before
// it hears of them. A form a dialog or box keeps disabled takes no drop, as it
// takes no click: the command that showed it has not ended.
bool TForm::Native::TakeDrop(HDROP drop) {
  if (!IsWindowEnabled(window)) {
    DragFinish(drop);
    return false;
  }
  std::vector<std::filesystem::path> files;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring name(length + 1, L'\0');
    DragQueryFileW(drop, i, name.data(), length + 1);
    name.resize(length);
    files.emplace_back(std::move(name));
  }
  DragFinish(drop);
  bool taken = false;
  Application->HandleEvent([&] { taken = onDropFiles && onDropFiles(files); });
  return taken;
}

// Closed as the user closes it: hidden, and the program ends when it is the
// main form. Work that runs meanwhile is asked to stop first, and the form
// closes once it has (RunBusy).
void TForm::Native::Close() {
  if (busy != nullptr) {
    busy->closeAsked = true;
    busy->stop.request_stop();
    return;
  }
  ShowWindow(window, SW_HIDE);
  if (Application != nullptr && Application->MainForm() == form) PostQuitMessage(0);
}

namespace {

LRESULT HandleFormMessage(TForm::Native& native, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = native.window;
  switch (message) {
    case WM_COMMAND: {
      const auto control = reinterpret_cast<HWND>(lParam);
      if (HIWORD(wParam) == BN_SETFOCUS) {
        native.focus = control;
        native.MarkDefaultButton(control);
      } else if (HIWORD(wParam) == BN_CLICKED) {
        if (const auto click = native.clicks.find(control); click != native.clicks.end()) {
          const std::function<void()> handler = click->second;
          Application->HandleEvent(handler);
        }
      }
      return 0;
    }
    case WM_NEXTDLGCTL: {
      HWND next = LOWORD(lParam) != 0
                      ? reinterpret_cast<HWND>(wParam)
                      : GetNextDlgTabItem(window, GetFocus(), static_cast<BOOL>(wParam != 0));
      if (next != nullptr) native.Focus(next);
      return 0;
    }
    case DM_GETDEFID: return native.DefaultButtonId();
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        if (HWND focused = GetFocus(); focused != nullptr && IsChild(window, focused)) {
          native.focus = focused;
        }
      } else if (native.focus != nullptr && IsWindowVisible(native.focus)) {
        SetFocus(native.focus);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      if (native.focus != nullptr && IsWindowVisible(native.focus)) SetFocus(native.focus);
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      if (const FormControl* control = native.ControlOf(reinterpret_cast<HWND>(lParam))) {
        SetTextColor(dc, native.TextColourOf(*control));
      }
      SetBkColor(dc, native.stored->colour);
      return reinterpret_cast<LRESULT>(native.background.get());
    }
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(window, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, native.background.get());
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      native.RunFirstPaintActions();
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize = {native.minimumSize.cx, native.minimumSize.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      native.Layout(HIWORD(wParam));
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETCURSOR:
      if (native.busy != nullptr && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_DROPFILES: return native.TakeDrop(reinterpret_cast<HDROP>(wParam)) ? 1 : 0;
    case WM_CLOSE: native.Close(); return 0;
    case win32::kPostedCallMessage: {
      if (native.posted.empty()) return 0;
      const std::function<void()> call = std::move(native.posted.front());
      native.posted.pop_front();
      Application->HandleEvent(call);
      return 0;
    }
    case win32::kCallFromWorkMessage:
      (*reinterpret_cast<const std::function<void()>*>(lParam))();
      return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Nothing may be thrown through the system's code that called the procedure:
// every handler runs as Application->HandleEvent() runs one, and whatever
// else fails is reported the same way.
LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* native =
        static_cast<TForm::Native*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    native->window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native));
  }
  auto* native = reinterpret_cast<TForm::Native*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (native == nullptr || native->stored == nullptr || Application == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  LRESULT result = 0;
  Application->HandleEvent([&] { result = HandleFormMessage(*native, message, wParam, lParam); });
  return result;
}

HWND MakeControl(HWND form, const StoredControl& stored, int id) {
  const wchar_t* windowClass = WC_STATICW;
  DWORD style = WS_CHILD | (stored.visible ? WS_VISIBLE : 0);
  switch (stored.kind) {
    case StoredControl::Kind::Button:
      windowClass = WC_BUTTONW;
      style |= WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY;
      break;
    case StoredControl::Kind::Label: style |= SS_LEFT | SS_NOPREFIX; break;
    case StoredControl::Kind::ProgressBar: windowClass = PROGRESS_CLASSW; break;
  }
  HWND control = CreateWindowExW(
      0, windowClass, L"", style, stored.left, stored.top, stored.width, stored.height, form,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (control == nullptr) throw std::runtime_error("a control of the form cannot be made");
  if (stored.kind == StoredControl::Kind::ProgressBar) {
    SendMessageW(control, PBM_SETRANGE32, 0, stored.max);
  }
  return control;
}

}  // namespace

// ---------------------------------------------------------------------------

TForm::TForm(std::string_view StoredName) : native_(std::make_unique<Native>()) {
  Native& native = *native_;
  native.form = this;
  const StoredForm* stored = win32::FindStoredForm(StoredName);
  if (stored == nullptr) {
    throw std::logic_error("no stored description of a form named " + std::string(StoredName));
  }
  RegisterFormClass();
  native.face = win32::ChooseFontFace(win32::PreferredFontFaces());
  native.background.reset(CreateSolidBrush(stored->colour));
  // The procedure handles nothing until the description is in place.
  CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                  CW_USEDEFAULT, CW_USEDEFAULT, stored->clientWidth, stored->clientHeight, nullptr,
                  nullptr, GetModuleHandleW(nullptr), &native);
  if (native.window == nullptr) throw std::runtime_error("the form's window cannot be made");
  int id = kFirstControlId;
  for (const StoredControl& control : stored->controls) {
    native.controls.push_back({&control, MakeControl(native.window, control, id++), nullptr});
  }
  native.stored = stored;
  native.Layout(DpiOf(native.window));
}

TForm::~TForm() {
  components_.clear();
  Native& native = *native_;
  native.stored = nullptr;  // the procedure handles no more
  DestroyWindow(native.window);
}

void TForm::SetCaption(const std::string& Caption) {
  SetWindowTextW(native_->window, Wide(Caption).c_str());
}

void TForm::Show() { ShowWindow(native_->window, SW_SHOW); }
void TForm::Hide() { ShowWindow(native_->window, SW_HIDE); }
bool TForm::Visible() const { return IsWindowVisible(native_->window) != FALSE; }

bool TForm::Close() {
  SendMessageW(native_->window, WM_CLOSE, 0, 0);
  return !Visible();
}

void TForm::Repaint() {
  RedrawWindow(native_->window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void TForm::Post(std::function<void()> call) {
  native_->posted.push_back(std::move(call));
  PostMessageW(native_->window, win32::kPostedCallMessage, 0, 0);
}

// A conversion begun before the window was painted would keep it blank,
// with no progress to see, until the end.
void TForm::AfterFirstPaint(std::function<void()> action) {
  if (native_->painted && Visible()) {
    Application->HandleEvent(action);
  } else {
    native_->afterFirstPaint.push_back(std::move(action));
  }
}

// The system's drag and drop of files (WM_DROPFILES): always a copy, never
// a move.
void TForm::AcceptDroppedFiles(TDropFilesEvent OnDropFiles) {
  native_->onDropFiles = std::move(OnDropFiles);
  DragAcceptFiles(native_->window, TRUE);
}

void TForm::ApplyStoredLayout() { native_->Layout(DpiOf(native_->window)); }

// Kept in the designed pixels, so that the window's next screen scales it
// too (Layout); a window smaller than it grows to it.
void TForm::SetMinimumClientSize(DesignedSize Size) {
  Native& native = *native_;
  native.minimumClient = {Size.Width, Size.Height};
  const auto scaled = [&native](int pixels) { return MulDiv(pixels, native.dpi, kDesignedDpi); };
  native.minimumSize = native.OuterSize({scaled(Size.Width), scaled(Size.Height)});
  RECT now{};
  GetWindowRect(native.window, &now);
  if (now.right - now.left < native.minimumSize.cx ||
      now.bottom - now.top < native.minimumSize.cy) {
    SetWindowPos(native.window, nullptr, 0, 0,
                 std::max<LONG>(now.right - now.left, native.minimumSize.cx),
                 std::max<LONG>(now.bottom - now.top, native.minimumSize.cy),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// ---------------------------------------------------------------------------

struct TControl::Native {
  TForm::Native* form;
  HWND window;
  ~Native() { form->clicks.erase(window); }
};

TControl::TControl(TForm& Owner, std::string_view Name) {
  TForm::Native& form = Owner.native();
  const auto found = std::find_if(form.controls.begin(), form.controls.end(),
                                  [&](const FormControl& c) { return c.stored->name == Name; });
  if (found == form.controls.end()) {
    throw std::logic_error("the form has no control named " + std::string(Name));
  }
  native_.reset(new Native{&form, found->window});
}

TControl::~TControl() = default;

bool TControl::Visible() const {
  return (GetWindowLongPtrW(native_->window, GWL_STYLE) & WS_VISIBLE) != 0;
}

// The control that had the focus gets it back when it shows again.
void TControl::Show() {
  ShowWindow(native_->window, SW_SHOWNA);
  TForm::Native& form = *native_->form;
  if (form.focus == native_->window && GetFocus() == form.window) ::SetFocus(native_->window);
}

// Keys go to the form meanwhile, not to a control no one can see.
void TControl::Hide() {
  if (GetFocus() == native_->window) ::SetFocus(native_->form->window);
  ShowWindow(native_->window, SW_HIDE);
}

void TControl::SetFocus() {
  native_->form->Focus(native_->window);
  if (IsButton(native_->window)) native_->form->MarkDefaultButton(native_->window);
}

TButton::TButton(TForm& Owner, std::string_view Name) : TControl(Owner, Name) {
  native().form->clicks[native().window] = [this] {
    if (OnClick) OnClick(this);
  };
}

void TButton::SetCaption(const std::string& Caption) {
  SetWindowTextW(native().window, Wide(Caption).c_str());
}

// As a click does: the button's notification to its form.
void TButton::Click() {
  SendMessageW(native().form->window, WM_COMMAND,
               MAKEWPARAM(GetDlgCtrlID(native().window), BN_CLICKED),
               reinterpret_cast<LPARAM>(native().window));
}

TLabel::TLabel(TForm& Owner, std::string_view Name) : TControl(Owner, Name) {}

void TLabel::SetCaption(const std::string& Caption) {
  SetWindowTextW(native().window, Wide(Caption).c_str());
}

TProgressBar::TProgressBar(TForm& Owner, std::string_view Name) : TControl(Owner, Name) {}

int TProgressBar::Max() const {
  return static_cast<int>(SendMessageW(native().window, PBM_GETRANGE, FALSE, 0));
}

void TProgressBar::SetMax(int Max) { SendMessageW(native().window, PBM_SETRANGE32, 0, Max); }

int TProgressBar::Position() const {
  return static_cast<int>(SendMessageW(native().window, PBM_GETPOS, 0, 0));
}

void TProgressBar::SetPosition(int Position) {
  SendMessageW(native().window, PBM_SETPOS, static_cast<WPARAM>(Position), 0);
  UpdateWindow(native().window);
}

// ---------------------------------------------------------------------------

namespace win32 {

HWND WindowOf(const TForm& form) { return form.native().window; }
HWND WindowOf(const TControl& control) { return control.native().window; }
bool HasBeenPainted(const TForm& form) { return form.native().painted; }
BusyWork*& BusyWorkOf(const TForm& form) { return form.native().busy; }

TForm* FormOf(HWND window) {
  HWND root = window != nullptr ? GetAncestor(window, GA_ROOT) : nullptr;
  if (root == nullptr) return nullptr;
  wchar_t name[32] = {};
  if (GetClassNameW(root, name, 32) == 0 || lstrcmpW(name, kFormClass) != 0) return nullptr;
  auto* native = reinterpret_cast<TForm::Native*>(GetWindowLongPtrW(root, GWLP_USERDATA));
  return native != nullptr ? native->form : nullptr;
}

}  // namespace win32
}  // namespace platform
