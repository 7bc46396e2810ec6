// Signatures and keys made by the real minisign tool, verified by our reader.
#include "core/errors.h"
#include "core/release/minisign.h"
#include "support/minisign_tool.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace velaron;
using namespace velaron::testing;

namespace {

// Checks the signature verifier and the public key reader against keys and signatures made by the
// real minisign tool during the run. The suite's setup makes two key pairs and three signatures of
// this document, which the tests then share. The tables alter copies of them, mostly one line at a
// time, and compare the exact Turkish reason for each refusal. Since the keys are new on every
// run, messages that name a key are built from its id instead of being written out.
const std::string kDocument = "{\n  \"schemaVersion\": 1,\n  \"platforms\": {}\n}\n";

// The keys and signatures are static, so the tool runs once for the suite and not once per test.
// Tests must treat them as read-only and work on copies, or they would influence one another.
class MinisignTest : public ::testing::Test {
protected:
    // The order matters: the folder must exist before the keys are made, and the document must be
    // on disk before it is signed. The third argument of minisignSign chooses the form, false for
    // prehashed and true for legacy.
    static void SetUpTestSuite() {
        dir = new TempDir;
        trusted = makeMinisignKeyPair(dir->path(), "trusted");
        stranger = makeMinisignKeyPair(dir->path(), "stranger");
        writeFile(*dir / "version.json", kDocument);
        prehashed = minisignSign(trusted, *dir / "version.json", false, "timestamp:1\tfile:version.json");
        legacy = minisignSign(trusted, *dir / "version.json", true, "eski biçim");
        foreign = minisignSign(stranger, *dir / "version.json");
    }
    // The folder has to last until the final test, because the key files are read again there.
    static void TearDownTestSuite() { delete dir; }

    // Runs the verification and returns "" or the reason it refused with.
    static std::string refusal(const std::string& document, const std::string& signature,
                               const std::vector<MinisignPublicKey>& keys) {
        // An empty result means accepted. Only UpdaterException is turned into text; any other
        // exception leaves the function and fails the test.
        try {
            verifyMinisign(document, signature, keys);
            return "";
        } catch (const UpdaterException& e) {
            return e.message();
        }
    }

    static std::vector<MinisignPublicKey> trustedKeys() { return {parseMinisignPublicKey(trusted.publicKeyText)}; }

    static std::string signatureLine(const std::string& file) {
        // Returns the second line, which holds the base64 data in signature and key files alike.
        // If there is no line end, npos + 1 wraps to 0 and the whole text comes back.
        const auto start = file.find('\n') + 1;
        return file.substr(start, file.find('\n', start) - start);
    }

    static std::string replaceLine(const std::string& text, int index, const std::string& line) {
        std::vector<std::string> lines;
        std::size_t at = 0;
        // The text must end with a line end, as the tool's files do, because the loop advances by
        // the position of the next one. The index counts from 0 and must name an existing line: 1
        // is the signature, 3 the global signature.
        while (at < text.size()) {
            const auto end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        lines[static_cast<std::size_t>(index)] = line;
        std::string out;
        for (const auto& l : lines)
            out += l + "\n";
        return out;
    }

    static inline TempDir* dir = nullptr;
    static inline MinisignKeyPair trusted, stranger;
    static inline std::string prehashed, legacy, foreign;
};

TEST_F(MinisignTest, TheToolWritesBothAlgorithms) {
    // The rows below rely on the tool giving one of each form.
    // The first two base64 digits carry "E" and the case of the second letter.
    EXPECT_EQ(signatureLine(prehashed).substr(0, 2), "RU"); // "ED"
    // Worked out: "E" is 01000101, "D" 01000100 and "d" 01100100. The first six bits, 010001, give
    // R for both; the next six are 010100 (U) for "ED" and 010110 (W) for "Ed". The third digit
    // starts with the low half of the second letter, which is the same in both.
    EXPECT_EQ(signatureLine(legacy).substr(0, 2), "RW");    // "Ed"
}

TEST_F(MinisignTest, AcceptsOnlyWhatTheTrustedKeySigned) {
    const std::string badDocument = "imza dosyası bozuk: ";
    const std::string changed = "imza doğrulanamadı: belge imzalandıktan sonra değişmiş ya da imza başka bir belgenin "
                                "(anahtar kimliği: " +
                                trusted.keyId + ")";
    const std::string commentChanged = "imzanın güvenilen yorumu doğrulanamadı: yorum imzalandıktan sonra değişmiş "
                                       "(anahtar kimliği: " +
                                       trusted.keyId + ")";
    std::string crlf;
    for (char c : prehashed)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // "ED" turned into "Ed" (base64 "RU" -> "RW"): the same bytes now claim to sign the document itself.
    auto downgradedLine = signatureLine(prehashed);
    // Swapping this one digit changes the case of the second letter and nothing else, so the key
    // id and signature bytes remain valid and only the claimed algorithm differs.
    downgradedLine.replace(0, 2, "RW");
    const auto downgraded = replaceLine(prehashed, 1, downgradedLine);
    // "WG" decodes to "X": the line claims an algorithm "Xd".
    auto unknownAlgorithm = signatureLine(prehashed);
    // W and G are 010110 and 000110, which join to 01011000, the letter "X", plus the upper half
    // of "d". The untouched third digit supplies the lower half.
    unknownAlgorithm.replace(0, 2, "WG");

    // Lengths in the messages follow from base64, where four digits make three bytes: "RUQrxYMC"
    // gives 6 and "QUFB" gives 3. A full signature line has 74 bytes: 2 for the algorithm, 8 for
    // the key id and 64 for the signature. The oversized row appends only line ends to a valid
    // file, so its size is what must refuse it.
    struct {
        const char* name;
        std::string document;
        std::string signature;
        std::vector<MinisignPublicKey> keys;
        std::string expected;
    } cases[] = {
        {"prehashed ED", kDocument, prehashed, trustedKeys(), ""},
        {"legacy Ed", kDocument, legacy, trustedKeys(), ""},
        {"Windows line ends", kDocument, crlf, trustedKeys(), ""},
        {"second of two trusted keys",
         kDocument,
         prehashed,
         {parseMinisignPublicKey(stranger.publicKeyText), parseMinisignPublicKey(trusted.publicKeyText)},
         ""},
        {"untrusted key", kDocument, foreign, trustedKeys(),
         "imza güvenilen bir anahtarla atılmamış (anahtar kimliği: " + stranger.keyId + ")"},
        {"document changed (ED)", kDocument + " ", prehashed, trustedKeys(), changed},
        {"document changed (Ed)", kDocument + " ", legacy, trustedKeys(), changed},
        {"empty document", "", prehashed, trustedKeys(), changed},
        {"algorithm downgraded", kDocument, downgraded, trustedKeys(), changed},
        {"trusted comment changed", kDocument,
         replaceLine(prehashed, 2, "trusted comment: timestamp:2\tfile:version.json"), trustedKeys(), commentChanged},
        {"trusted comment of the other signature", kDocument, replaceLine(prehashed, 2, "trusted comment: eski biçim"),
         trustedKeys(), commentChanged},
        {"empty file", kDocument, "", trustedKeys(), "imza dosyası boş"},
        {"blank file", kDocument, "\n \n", trustedKeys(), "imza dosyası boş"},
        {"garbage", kDocument, "<html>404 Not Found</html>\n", trustedKeys(),
         badDocument + "4 satır olmalı (bulunan: 1)"},
        {"oversized", kDocument, prehashed + std::string(kMaxSignatureFileBytes, '\n'), trustedKeys(),
         "imza dosyası çok büyük: " + std::to_string(prehashed.size() + kMaxSignatureFileBytes) +
             " bayt (en çok 4096 bayt)"},
        {"extra line", kDocument, prehashed + "fazla\n", trustedKeys(), badDocument + "4 satır olmalı (bulunan: 5)"},
        {"no untrusted comment", kDocument, replaceLine(prehashed, 0, "comment: x"), trustedKeys(),
         badDocument + "1. satır \"untrusted comment: \" ile başlamalı"},
        {"signature not base64", kDocument, replaceLine(prehashed, 1, "RUQ*"), trustedKeys(),
         badDocument + "2. satır (imza) base64 değil"},
        {"signature too short", kDocument, replaceLine(prehashed, 1, "RUQrxYMC"), trustedKeys(),
         badDocument + "imza 74 bayt olmalı (bulunan: 6 bayt)"},
        {"unknown algorithm", kDocument, replaceLine(prehashed, 1, unknownAlgorithm), trustedKeys(),
         badDocument + "imza algoritması \"Ed\" ya da \"ED\" olmalı"},
        {"no trusted comment", kDocument, replaceLine(prehashed, 2, "timestamp:1"), trustedKeys(),
         badDocument + "3. satır \"trusted comment: \" ile başlamalı"},
        {"global signature not base64", kDocument, replaceLine(prehashed, 3, "not base64!"), trustedKeys(),
         badDocument + "4. satır (genel imza) base64 değil"},
        {"global signature too short", kDocument, replaceLine(prehashed, 3, "QUFB"), trustedKeys(),
         badDocument + "genel imza 64 bayt olmalı (bulunan: 3 bayt)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.document, c.signature, c.keys), c.expected) << c.name;
}

TEST_F(MinisignTest, VerifiedSignatureNamesKeyAndTrustedComment) {
    const auto verified = verifyMinisign(kDocument, prehashed, trustedKeys());
    EXPECT_EQ(keyIdText(verified.keyId), trusted.keyId);
    EXPECT_EQ(verified.trustedComment, "timestamp:1\tfile:version.json");
}

// Key ids are printed from the last byte to the first. The fixed example reads 0C 11 DC 08 40 A1
// 3A B0 in that order, and dropping the leading zero gives C11DC0840A13AB0.
TEST_F(MinisignTest, PublicKeysAsTheToolWritesThem) {
    // The key id is printed the way minisign prints it in its own comment line.
    EXPECT_EQ(keyIdText(parseMinisignPublicKey(trusted.publicKeyText).keyId), trusted.keyId);
    // One in sixteen keys starts with a zero digit, which minisign leaves out: "minisign public key
    // C11DC0840A13AB0" was printed for these id bytes.
    EXPECT_EQ(keyIdText({0xB0, 0x3A, 0xA1, 0x40, 0x08, 0xDC, 0x11, 0x0C}), "C11DC0840A13AB0");
    EXPECT_EQ(parseMinisignPublicKeyFile(readFile(trusted.publicKeyFile)),
              parseMinisignPublicKey(trusted.publicKeyText));
    // Blanks and a line end around a pasted key must not matter.
    EXPECT_EQ(parseMinisignPublicKey("  " + trusted.publicKeyText + "\n"),
              parseMinisignPublicKey(trusted.publicKeyText));

    // A public key has 42 bytes: 2 for the algorithm, 8 for the id and 32 for the key. Forty
    // base64 digits decode to 30 bytes, hence the number in the shortened row. The last row turns
    // "Ed" into "ED", which is valid for signatures but not for keys.
    struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"empty", "", "anahtar boş"},
        {"not base64", "RWQ!", "anahtar base64 değil"},
        {"the secret key's line", signatureLine(readFile(trusted.secretKeyFile)),
         "anahtar 42 bayt olmalı (bulunan: 158 bayt)"},
        {"cut short", trusted.publicKeyText.substr(0, 40), "anahtar 42 bayt olmalı (bulunan: 30 bayt)"},
        {"a signature line", signatureLine(prehashed), "anahtar 42 bayt olmalı (bulunan: 74 bayt)"},
        {"wrong algorithm", "RU" + trusted.publicKeyText.substr(2), "anahtar algoritması \"Ed\" değil"},
    };
    for (const auto& c : cases) {
        try {
            parseMinisignPublicKey(c.text);
            // Without this a row whose text was accepted would pass unnoticed, since the
            // comparison sits in the catch block.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const UpdaterException& e) {
            EXPECT_EQ(e.message(), c.expected) << c.name;
        }
    }
}

} // namespace
