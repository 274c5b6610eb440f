// The resources as the dialog manager reads them: template 101 word for word,
// menu 200, and nothing else.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/resource.h"
#include "dialog_fixture.h"

namespace quorvel::test {
namespace {

// LoadTemplate asks FindResourceExA for the dialog under this language.
const WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Reads a DLGTEMPLATE and its items.
class TemplateReader {
 public:
  // Borrows the bytes and keeps no length, so the caller must read the fields in the order they
  // are stored. The data must point at the first byte of the template, because AlignToDword
  // measures from there.
  explicit TemplateReader(const BYTE* data) : _p(data), _start(data) {}

  // Copies the bytes instead of casting the pointer, since a field can follow a name of any length
  // and need not lie on an address aligned for T. T must be trivially copyable.
  template <class T>
  T Read() {
    T value;
    std::memcpy(&value, _p, sizeof value);
    _p += sizeof value;
    return value;
  }
  // A name field: 0 (none), 0xFFFF and an ordinal, or a zero-terminated UTF-16 string.
  std::string Name() {
    // The first word decides the form of the field. An ordinal comes back as "#" and its number,
    // so 0xFFFF followed by 128 gives "#128"; in the text form this word is already the first
    // character and has to be kept.
    const WORD first = Read<WORD>();
    if (first == 0x0000) return "";
    if (first == 0xFFFF) return "#" + std::to_string(Read<WORD>());
    std::string text(1, static_cast<char>(first));
    // Each UTF-16 unit is cut down to one char, which is exact for the ASCII texts compared here.
    // The loop also consumes the terminating zero, leaving the reader at the next field.
    for (WORD ch = Read<WORD>(); ch != 0; ch = Read<WORD>()) text += static_cast<char>(ch);
    return text;
  }
  // Moves to the next multiple of four bytes from the start of the template: offset 70 becomes 72,
  // and 72 stays as it is.
  void AlignToDword() {
    while ((_p - _start) % 4 != 0) ++_p;
  }

 private:
  const BYTE* _p;
  const BYTE* _start;
};

// One control, with its fields in the order the template stores them. A class given by ordinal is
// held as "#128" and the like.
struct Item {
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
  WORD id;
  std::string className;
  std::string text;
  WORD extraBytes;
};

// Window class names are matched without regard to case, and the resource
// compiler stores a class given by name in capitals.
bool SameClass(const std::string& a, const std::string& b) { return ::lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// Used by EXPECT_EQ: the class is compared without regard to case, the text and all other fields
// exactly.
bool operator==(const Item& a, const Item& b) {
  return a.style == b.style && a.exStyle == b.exStyle && a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy &&
         a.id == b.id && SameClass(a.className, b.className) && a.text == b.text && a.extraBytes == b.extraBytes;
}

// Lets a failed EXPECT_EQ print both items in readable form. Styles are in hex like the table of
// expected items; std::dec has to follow, because std::hex stays in force on the stream.
std::ostream& operator<<(std::ostream& out, const Item& i) {
  return out << "id " << i.id << " class '" << i.className << "' text '" << i.text << "' style " << std::hex << i.style
             << " ex " << i.exStyle << std::dec << " at " << i.x << "," << i.y << " size " << i.cx << "x" << i.cy
             << " extra " << i.extraBytes;
}

// Finds the template in the running executable, which is what a null module means. The pointer
// stays valid while the module is loaded, and nothing has to be freed.
const BYTE* LoadTemplate() {
  HRSRC found =
      ::FindResourceExA(nullptr, MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(IDD_QUORVEL), kEnglishUs);
  // Passed on as null so that the test stops with its own message.
  if (found == nullptr) return nullptr;
  return static_cast<const BYTE*>(::LockResource(::LoadResource(nullptr, found)));
}

// Each read moves the reader on, so the order of the checks is the layout of the template, and
// leaving one out would shift all that follow.
TEST(Resources, DialogTemplateIsExactlyAsSpecified) {
  const BYTE* data = LoadTemplate();
  ASSERT_NE(data, nullptr) << "dialog 101 in English (United States)";
  TemplateReader reader(data);
  EXPECT_EQ(reader.Read<DWORD>(), 0x80CA00C0u) << "style";
  EXPECT_EQ(reader.Read<DWORD>(), 0u) << "extended style";
  // The count is stored before the position and size, so it is read here and compared once the
  // expected items are listed.
  const WORD count = reader.Read<WORD>();
  EXPECT_EQ(reader.Read<short>(), 0);
  EXPECT_EQ(reader.Read<short>(), 0);
  EXPECT_EQ(reader.Read<short>(), 620);
  EXPECT_EQ(reader.Read<short>(), 400);
  EXPECT_EQ(reader.Name(), "") << "menu";
  EXPECT_EQ(reader.Name(), "") << "class";
  EXPECT_EQ(reader.Name(), ExpectedCaption());
  // The font size and typeface are stored only because the style contains DS_SETFONT (0x40).
  EXPECT_EQ(reader.Read<WORD>(), 8) << "font size";
  EXPECT_EQ(reader.Name(), "MS Sans Serif");

  const std::vector<Item> expected = {
      // "#128": the predefined button class; WS_CHILD | WS_VISIBLE | WS_TABSTOP, push button
      {0x50010000, 0, 10, 380, 90, 15, IDC_START, "#128", "&Start", 0},
      {0x50010000, 0, 110, 380, 90, 15, IDC_STOP, "#128", "S&top", 0},
      // "#129": the predefined edit class; and WS_BORDER, ES_READONLY | ES_AUTOHSCROLL
      {0x50810880, 0, 210, 380, 90, 15, IDC_STATUS, "#129", "", 0},
      {0x50000001, 0, 310, 380, 200, 15, IDC_PROGRESS, "msctls_progress32", "Progress1", 0},  // PBS_SMOOTH
  };
  // Stops here on a different count, as the loop would otherwise read past the last item or miss
  // some.
  ASSERT_EQ(count, expected.size());
  for (const Item& want : expected) {
    // Every item starts on a DWORD boundary, the first one after the font name included.
    reader.AlignToDword();
    Item got{};
    got.style = reader.Read<DWORD>();
    got.exStyle = reader.Read<DWORD>();
    got.x = reader.Read<short>();
    got.y = reader.Read<short>();
    got.cx = reader.Read<short>();
    got.cy = reader.Read<short>();
    got.id = reader.Read<WORD>();
    got.className = reader.Name();
    got.text = reader.Name();
    // An item with creation data would have that many bytes to skip here; the expected items have
    // none.
    got.extraBytes = reader.Read<WORD>();
    EXPECT_EQ(got, want);
  }
}

TEST(Resources, MenuHasFileWithSaveLoadAndExit) {
  HMENU menu = ::LoadMenuA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDM_FILE));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(::GetMenuItemCount(menu), 1);
  char text[64];
  ::GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&File");
  HMENU file = ::GetSubMenu(menu, 0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(::GetMenuItemCount(file), 4);
  const struct {
    // An id of 0 with a null text stands for the separator.
    UINT id;
    const char* text;
  } items[] = {{IDM_SAVE, "&Save"}, {IDM_LOAD, "&Load"}, {0, nullptr}, {IDM_EXIT, "E&xit"}};
  for (int i = 0; i < 4; ++i) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID;
    // TRUE makes the second argument a position instead of a command id, which is how the
    // separator is reached.
    ASSERT_TRUE(::GetMenuItemInfoA(file, static_cast<UINT>(i), TRUE, &info));
    if (items[i].text == nullptr) {
      EXPECT_TRUE(info.fType & MFT_SEPARATOR) << "item " << i;
      continue;
    }
    EXPECT_EQ(info.wID, items[i].id);
    ::GetMenuStringA(file, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, items[i].text);
  }
  ::DestroyMenu(menu);
}

// Called once for each resource type; the last argument carries the address of the caller's set.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR set) {
  auto* types = reinterpret_cast<std::set<std::string>*>(set);
  // The type is either a small integer stored in the pointer, written here as "#4", or a real
  // string, which is copied into the set.
  types->insert(IS_INTRESOURCE(type) ? "#" + std::to_string(reinterpret_cast<std::uintptr_t>(type)) : type);
  return TRUE;
}

// No icon, version record, manifest or string table.
TEST(Resources, HoldOnlyTheDialogAndTheMenu) {
  std::set<std::string> types;
  ::EnumResourceTypesA(nullptr, CollectType, reinterpret_cast<LONG_PTR>(&types));
  // The whole set is compared, so an extra type fails the test as much as a lacking one.
  EXPECT_EQ(types, (std::set<std::string>{"#4", "#5"})) << "RT_MENU and RT_DIALOG";
}

}  // namespace
}  // namespace quorvel::test
