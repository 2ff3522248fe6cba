// The keymap a virtual keyboard gives the compositor: keys and modifiers of
// the layout, and characters the layout lacks put on its spare keys.
#include "platform/wayland/xkb_keymap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace deskhand::wayland {
namespace {

std::unique_ptr<XkbKeymap> usLayout() {
  // The environment's layout is the person's; these cases are the US one.
  ::setenv("XKB_DEFAULT_LAYOUT", "us", 1);
  auto keymap = XkbKeymap::fromEnvironment();
  ::unsetenv("XKB_DEFAULT_LAYOUT");
  return keymap;
}

TEST(XkbKeymap, KeysOfTheLayoutWithTheirModifiers) {
  auto us = usLayout();
  ASSERT_TRUE(us);
  const std::uint32_t shift = us->modifierMask("Shift");
  ASSERT_NE(shift, 0u);
  struct Case {
    freedesktop::Keysym keysym;
    std::uint32_t key;  // Linux's KEY_… code
    bool shifted;
  } cases[] = {
      {'a', 30, false}, {'A', 30, true}, {'1', 2, false}, {'!', 2, true},
      {' ', 57, false}, {0xff0d /* Return */, 28, false}, {0xffe3 /* Control_L */, 29, false},
  };
  for (const Case& c : cases) {
    auto stroke = us->find(c.keysym);
    ASSERT_TRUE(stroke) << std::hex << c.keysym;
    EXPECT_EQ(stroke->key, c.key) << std::hex << c.keysym;
    EXPECT_EQ(stroke->mods, c.shifted ? shift : 0u) << std::hex << c.keysym;
  }
  EXPECT_FALSE(us->find(0xe9 /* eacute */));
  EXPECT_NE(us->modifierMask("Control"), 0u);
  EXPECT_EQ(us->modifierMask("NoSuchModifier"), 0u);
}

// Each missing character gets a key of its own without a modifier, and the
// layout's own keys stay where they were.
TEST(XkbKeymap, CharactersTheLayoutLacksBorrowSpareKeys) {
  auto us = usLayout();
  ASSERT_TRUE(us);
  ASSERT_GE(us->spareKeys(), 3u);
  const std::vector<freedesktop::Keysym> missing = {0xe9, freedesktop::keysymOfCodePoint(U'漢'),
                                                    freedesktop::keysymOfCodePoint(U'😀')};
  auto widened = us->with(missing);
  ASSERT_TRUE(widened);
  std::set<std::uint32_t> keys;
  for (auto keysym : missing) {
    auto stroke = widened->find(keysym);
    ASSERT_TRUE(stroke) << std::hex << keysym;
    EXPECT_EQ(stroke->mods, 0u);
    EXPECT_LE(stroke->key + 8, 255u) << "a key an X client can tell apart";
    keys.insert(stroke->key);
  }
  EXPECT_EQ(keys.size(), missing.size());
  EXPECT_EQ(widened->find('a')->key, us->find('a')->key);
  EXPECT_FALSE(us->find(0xe9)) << "the layout itself is unchanged";

  // More than it has spare keys for: the first ones, as many as fit.
  std::vector<freedesktop::Keysym> many;
  for (char32_t c = U'一'; many.size() < us->spareKeys() + 5; ++c) many.push_back(freedesktop::keysymOfCodePoint(c));
  auto full = us->with(many);
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->find(many[us->spareKeys() - 1]));
  EXPECT_FALSE(full->find(many[us->spareKeys()]));
}

TEST(XkbKeymap, TextThatIsNoKeymapIsRefused) {
  for (const char* text : {"", "xkb_keymap {", "not a keymap at all", "xkb_keymap { xkb_symbols { key <X> {[ ]}; }; };"})
    EXPECT_FALSE(XkbKeymap::fromText(text)) << text;
  auto us = usLayout();
  ASSERT_TRUE(us);
  auto again = XkbKeymap::fromText(us->text());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->find('a')->key, us->find('a')->key);
}

}  // namespace
}  // namespace deskhand::wayland
