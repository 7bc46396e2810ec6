// The scrubber every address passes on its way to the log, the system log, the window and the reports, and the
// escaping that keeps a server's text inside its line.
#include "core/shown_text.h"
#include "core/transfer/proxy_service.h"

#include <gtest/gtest.h>

using namespace velaron;

TEST(ShownAddress, UserInformationGoesAndQueryValuesAreHidden) {
    struct {
        const char* address;
        const char* shown;
    } cases[] = {
        {"https://updates.example.org/velaron/version.json", "https://updates.example.org/velaron/version.json"},
        {"https://updater:S3cr3t@updates.example.org/version.json", "https://updates.example.org/version.json"},
        {"https://updater@updates.example.org:8443/v.json", "https://updates.example.org:8443/v.json"},
        {"https://u%40x:p%3Aw@host/v.json", "https://host/v.json"},
        // The last "@" before the path ends the user information, as the library reads it.
        {"https://a@b:c@host/v.json", "https://host/v.json"},
        {"https://user:pw@[::1]:443/v.json", "https://[::1]:443/v.json"},
        {"https://host/v.json?token=abc123", "https://host/v.json?token=***"},
        {"https://host/v.json?token=abc&channel=beta", "https://host/v.json?token=***&channel=***"},
        {"https://host/v.json?abc123", "https://host/v.json?***"},
        {"https://host/v.json?token=&x", "https://host/v.json?token=&***"},
        {"https://host/v.json?", "https://host/v.json?"},
        {"https://host/v.json#access_token=xyz", "https://host/v.json#access_token=***"},
        {"https://host/v.json?sig=1#frag", "https://host/v.json?sig=***#***"},
        {"https://host?token=abc", "https://host?token=***"},
        {"https://u:p@host?token=abc", "https://host?token=***"},
        {"HTTPS://U:P@HOST/A/B/C.zip?X-Amz-Signature=f00d", "HTTPS://HOST/A/B/C.zip?X-Amz-Signature=***"},
        // A path with an "@" keeps it: only the authority holds user information.
        {"https://host/@scope/v.json", "https://host/@scope/v.json"},
        {"not an address", "not an address"},
        {"://host?x=1", "://host?x=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownAddress(c.address), c.shown) << c.address;
}

TEST(ScrubAddresses, EveryAddressInATextAndNothingElse) {
    struct {
        const char* text;
        const char* scrubbed;
    } cases[] = {
        {"Manifest denemesi 1/2: https://updater:S3cr3t@host/version.json",
         "Manifest denemesi 1/2: https://host/version.json"},
        {"Manifest denemesi 2/2 BAŞARISIZ: https://host/v.json?token=abc -> HTTP 404",
         "Manifest denemesi 2/2 BAŞARISIZ: https://host/v.json?token=*** -> HTTP 404"},
        {"app.jar indirilemedi: sunucuya bağlanılamadı (https://u:p@127.0.0.1:9/app.jar?token=t0k)",
         "app.jar indirilemedi: sunucuya bağlanılamadı (https://127.0.0.1:9/app.jar?token=***)"},
        {"Manifest ALINDI: https://host/v.json?token=abc.", "Manifest ALINDI: https://host/v.json?token=***."},
        {"\"https://u:p@a/x?k=v\", 'https://b/y?k=v' <https://c/z?k=v>",
         "\"https://a/x?k=***\", 'https://b/y?k=***' <https://c/z?k=***>"},
        {"(2 adres denendi):\nhttps://u:p@a/v.json -> 404\nhttps://b/v.json?t=1 -> x",
         "(2 adres denendi):\nhttps://a/v.json -> 404\nhttps://b/v.json?t=*** -> x"},
        {"Bağlantı: https://host/v.json → vekil sunucu http://proxy:3128",
         "Bağlantı: https://host/v.json → vekil sunucu http://proxy:3128"},
        {"socks5h://user:pw@proxy:1080 yanıt vermedi", "socks5h://proxy:1080 yanıt vermedi"},
        {"https://a?x=1https://b?y=2", "https://a?x=***"},
        // A parenthesis inside an address is part of it: what follows it is still hidden.
        {"https://host/a(1)/b?token=abc", "https://host/a(1)/b?token=***"},
        {"https://host/a)b?token=abc", "https://host/a)b?token=***"},
        {"(https://host/x?token=abc), then", "(https://host/x?token=***), then"},
        {"(see https://host/a(1)?t=abc).", "(see https://host/a(1)?t=***)."},
        {"no address here: just text", "no address here: just text"},
        {"", ""},
        {"Sürüm bilgisi alınıyor (1/2)...", "Sürüm bilgisi alınıyor (1/2)..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scrubAddresses(c.text), c.scrubbed) << c.text;
}

TEST(ScrubAddresses, TheProxyScrubberPassesEveryOtherAddressToo) {
    const std::string proxy = "http://vekil:Gizli%21@proxy.example:3128";
    const std::string text = "CONNECT https://updater:S3cr3t@host/v.json?token=abc via " + proxy + " (Gizli!)";
    EXPECT_EQ(scrubProxySecrets(text, proxy),
              "CONNECT https://host/v.json?token=*** via http://proxy.example:3128 (***)");
}

TEST(EscapedControls, NoTextStartsALineOfItsOwn) {
    struct {
        const char* name;
        std::string text;
        bool keepLineEnds;
        std::string escaped;
    } cases[] = {
        {"plain Turkish text", "Çalışma ortamı güncel — ✓ ≈ …", false, "Çalışma ortamı güncel — ✓ ≈ …"},
        {"a forged log line", "1.0.0\nVELARON_OUTCOME=forged", false, "1.0.0\\nVELARON_OUTCOME=forged"},
        {"line ends kept on request", "a\nb", true, "a\nb"},
        {"carriage return and tab", "a\rb\tc", true, "a\\rb\\tc"},
        {"other C0 controls and DEL", std::string("a\x1b[2Jb\x7f\0c", 9), false, "a\\x1B[2Jb\\x7F\\x00c"},
        {"NEL and the other C1 controls", "a\u0085b\u009bc", false, "a\\u0085b\\u009Bc"},
        {"line and paragraph separators", "a\u2028b\u2029c", true, "a\\u2028b\\u2029c"},
        {"a backslash stays", "C:\\Windows\\System32", false, "C:\\Windows\\System32"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapedControls(c.text, c.keepLineEnds), c.escaped) << c.name;
}

TEST(Loggable, ScrubsAndEscapesAndCanBeAppliedTwice) {
    const std::string text = "HATA: https://u:p@h/v.json?token=abc\nVELARON_OUTCOME=forged";
    const std::string once = loggable(text);
    EXPECT_EQ(once, "HATA: https://h/v.json?token=***\\nVELARON_OUTCOME=forged");
    EXPECT_EQ(loggable(once), once);
    EXPECT_EQ(loggable(text, true), "HATA: https://h/v.json?token=***\nVELARON_OUTCOME=forged");
}
