/*
 * Pins down how errors become text, from the full form to the shortened one. errorText turns
 * whatever was thrown into its text form; kisaHata makes one short line of a message or an
 * exception by dropping the leading prefix, folding white space and cutting at 200 UTF-16 units.
 * The UTF-8 check is tested for itself and also shows that a cut text is still valid. The tests
 * share no state.
 */
#include "core/errors.h"
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace velaron;

// The prefix belongs to what() alone, and ManifestFormatException goes without it even there.
TEST(UpdaterException, TextFormCarriesPrefixMessageDoesNot) {
    const UpdaterException e("Güncelleyici zaten çalışıyor.");
    EXPECT_EQ(std::string(e.what()), "Exception: Güncelleyici zaten çalışıyor.");
    EXPECT_EQ(e.message(), "Güncelleyici zaten çalışıyor.");
    const ManifestFormatException m("version.json içinde hiçbir platform tanımlı değil.");
    EXPECT_EQ(std::string(m.what()), "version.json içinde hiçbir platform tanımlı değil.");
}

TEST(ErrorText, TextFormOfWhateverWasThrown) {
    EXPECT_EQ(errorText(std::make_exception_ptr(UpdaterException("x"))), "Exception: x");
    EXPECT_EQ(errorText(std::make_exception_ptr(std::runtime_error("plain"))), "plain");
    // A thrown value that is no std::exception has no text of its own, so a fixed one is given.
    EXPECT_EQ(errorText(std::make_exception_ptr(42)), "Bilinmeyen hata");
}

// The prefix counts only at the very start and with its blank. The limit applies to the kept text:
// 201 letters become 200 plus the ellipsis, which is itself 201 units long.
TEST(KisaHata, FoldsAndCuts) {
    const std::string a200(200, 'a');
    struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"prefix removed, blank line and indentation folded", "Exception: iki\n\n    kelime", "iki kelime"},
        {"tabs, CR and surrounding blanks", "  a\t\tb \r\n c  ", "a b c"},
        {"no prefix kept", "sunucu 404 yanıtı döndürdü", "sunucu 404 yanıtı döndürdü"},
        {"prefix without blank kept", "Exception:x", "Exception:x"},
        {"prefix only in the middle kept", "HATA: Exception: x", "HATA: Exception: x"},
        {"exactly 200 kept whole", a200, a200},
        {"201 cut to 200 plus ellipsis", a200 + "b", a200 + "\u2026"},
        {"non-breaking space folds like a blank", "a\u00A0\u00A0b", "a b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kisaHata(c.input), c.expected) << c.name;
}

TEST(KisaHata, CountsUtf16UnitsAndNeverSplitsACharacter) {
    // 200 Turkish letters are 200 units (400 bytes): not cut.
    std::string turkish;
    for (int i = 0; i < 200; ++i)
        turkish += "ş";
    EXPECT_EQ(kisaHata(turkish), turkish);

    // 199 letters and one emoji (2 units) = 201 units: the emoji may not be halved.
    std::string withEmoji(199, 'x');
    withEmoji += "\U0001F600";
    const auto cut = kisaHata(withEmoji);
    // A cut at 200 units would fall between the emoji's two units, so it is dropped whole and 199
    // letters remain.
    EXPECT_EQ(cut, std::string(199, 'x') + "\u2026");
    EXPECT_TRUE(isValidUtf8(cut));
}

TEST(KisaHata, OfAnException) {
    EXPECT_EQ(kisaHata(UpdaterException("bağlantı zaman aşımına uğradı")), "bağlantı zaman aşımına uğradı");
}

// Following the bit pattern of UTF-8 is not enough: overlong forms, surrogates and values above
// U+10FFFF have to be refused too. A lead byte without its continuation, such as "\xC5" alone, is
// invalid as well.
TEST(Utf8, StrictValidation) {
    struct {
        const char* name;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"ascii", "abc", true},
        {"turkish", "İşletim sistemi", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"lone continuation", "\x80", false},
        {"truncated", "\xC5", false},
        {"overlong slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"latin-1 byte", "caf\xE9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.name;
}
