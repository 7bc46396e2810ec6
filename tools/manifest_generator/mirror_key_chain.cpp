/*
 * Follows the key statements that each address serves and then compares the addresses with one
 * another. walkMirrorKeyChain starts from the given keys and goes up one version at a time,
 * verifying each statement with the keys of the version before. It stops at the first statement
 * that is absent or fails. compareKeyChains needs the finished walks: for each version it takes
 * the most served text as the reference, marks the chains that deviate and returns the newest
 * keys. The status strings on the statements carry the result from one step to the next.
 */
#include "mirror_key_chain.h"

#include "core/errors.h"
#include "core/release/key_chain.h"
#include "core/release/key_statement.h"
#include "core/transfer/http_client.h"

#include <algorithm>
#include <map>

namespace {

// A chain longer than this is taken for a server that answers every name.
constexpr std::int64_t kMaxStatementsWalked = 1000;

// A type of its own, because absence means different things to the callers: for a statement it is
// the normal end of the chain, for a signature it is a fault.
struct Missing {};

// The body at `url`; Missing when the server says it is not there. Throws UpdaterException for other trouble.
std::string fetch(velaron::HttpClient& client, const std::string& url, std::size_t maxBytes,
                  const velaron::TransferTimings& timings) {
    velaron::HttpResponse response;
    // Transfer errors become UpdaterException, so the callers have only that and Missing to
    // handle.
    try {
        response = client.get(url, timings.manifestRequest, maxBytes);
    } catch (const velaron::HttpTimeout&) {
        throw velaron::UpdaterException("bağlantı zaman aşımına uğradı");
    } catch (const velaron::HttpNetworkError& e) {
        throw velaron::UpdaterException(e.reason());
    } catch (const velaron::HttpError& e) {
        throw velaron::UpdaterException(e.what());
    }
    if (response.status == 404 || response.status == 410)
        throw Missing{};
    if (response.status != 200)
        throw velaron::UpdaterException("sunucu " + std::to_string(response.status) + " yanıtı döndürdü");
    return std::move(response.body);
}

} // namespace

MirrorKeyChain walkMirrorKeyChain(velaron::HttpClient& client, const std::string& manifestUrl,
                                  const std::vector<velaron::MinisignPublicKey>& startKeys, std::int64_t startVersion,
                                  const velaron::TransferTimings& timings) {
    MirrorKeyChain chain;
    chain.manifestUrl = manifestUrl;
    chain.newestVersion = startVersion;
    chain.newestKeys = startKeys;
    chain.everyKey = startKeys;
    // Starting at version 1, the walk goes no further than version 1001.
    while (chain.newestVersion - startVersion < kMaxStatementsWalked) {
        ServedStatement served;
        served.version = chain.newestVersion + 1;
        served.name = velaron::keyStatementName(served.version);
        served.url = velaron::keyStatementUrl(manifestUrl, served.name);
        // Moves `served` into the chain, so each call must be followed by leaving the loop. The
        // message arguments are already built when the move happens.
        const auto fail = [&](const std::string& status, const std::string& problem) {
            served.status = status;
            served.problem = problem;
            chain.statements.push_back(std::move(served));
        };
        std::string text;
        try {
            text = fetch(client, served.url, velaron::kMaxKeyStatementBytes, timings);
        } catch (const Missing&) {
            break; // where the chain ends
        } catch (const velaron::UpdaterException& e) {
            fail("no-answer", e.message());
            break;
        }
        std::string signatures[2];
        const std::string suffixes[2] = {".minisig", ".next.minisig"};
        bool fetched = true;
        // Stops after the first signature that fails, so that a version is recorded once and
        // `served` is not used after its move.
        for (int i = 0; i < 2 && fetched; ++i) {
            try {
                signatures[i] = fetch(client, served.url + suffixes[i], velaron::kMaxSignatureFileBytes, timings);
            } catch (const Missing&) {
                fail("missing", served.name + suffixes[i] + " yok");
                fetched = false;
            } catch (const velaron::UpdaterException& e) {
                fail("no-answer", served.name + suffixes[i] + ": " + e.message());
                fetched = false;
            }
        }
        if (!fetched)
            break;
        velaron::VerifiedKeyStatement verified;
        try {
            // chain.newestKeys still holds the keys of the version before. The expected version is
            // passed along with them.
            verified =
                velaron::verifyKeyStatement(text, signatures[0], signatures[1], chain.newestKeys, served.version);
        } catch (const velaron::UpdaterException& e) {
            fail("refused", e.message());
            break;
        }
        // Only a verified statement keeps its text and keys; compareKeyChains later compares the
        // texts.
        served.text = text;
        served.keys = verified.statement.keys;
        chain.newestVersion = served.version;
        chain.newestKeys = verified.statement.keys;
        // newestKeys is replaced while everyKey grows: from A, a statement naming B leaves
        // newestKeys as B and everyKey as A and B. A key kept from one version to the next appears
        // twice.
        chain.everyKey.insert(chain.everyKey.end(), chain.newestKeys.begin(), chain.newestKeys.end());
        chain.statements.push_back(std::move(served));
    }
    return chain;
}

namespace {

template <typename Chain>
auto* statementOf(Chain& chain, std::int64_t version) {
    // decltype does not evaluate front(), so an empty list is fine and gives null. The pointer is
    // const when the chain is, and adding to that chain's statements can invalidate it.
    decltype(&chain.statements.front()) found = nullptr;
    for (auto& s : chain.statements)
        if (s.version == version)
            found = &s;
    return found;
}

// The verified text most addresses serve for `version`; empty when none serves one.
const ServedStatement* referenceFor(const std::vector<MirrorKeyChain>& chains, std::int64_t version) {
    std::map<std::string, int> served;
    const ServedStatement* best = nullptr;
    for (const auto& chain : chains)
        if (const auto* s = statementOf(chain, version); s && s->status == "ok")
            ++served[s->text];
    // A second pass, since the counts must be complete first. The strict comparison keeps the
    // earlier address when two texts are served equally often.
    for (const auto& chain : chains)
        if (const auto* s = statementOf(chain, version); s && s->status == "ok")
            if (!best || served[s->text] > served[best->text])
                best = s;
    return best;
}

// The closing sentence covers "no-answer" and any status not named before it.
std::string differenceText(const std::string& address, const ServedStatement& s) {
    const std::string what = address + ": anahtar beyanı " + s.name;
    if (s.status == "missing")
        return what + " yok (" + s.problem + ")";
    if (s.status == "changed")
        return what + " başka adreslerin sunduğundan farklı";
    if (s.status == "refused")
        return what + " reddedildi (" + s.problem + ")";
    return what + " alınamadı (" + s.problem + ")";
}

} // namespace

// chains[i] must belong to addresses[i], and startVersion must be the one the walks began with. If
// no walk got past it, the result is the --key keys themselves.
NewestKeys compareKeyChains(std::vector<MirrorKeyChain>& chains, const std::vector<std::string>& addresses,
                            const std::vector<velaron::MinisignPublicKey>& startKeys, std::int64_t startVersion,
                            std::vector<std::string>& differences) {
    NewestKeys newest{startVersion, "--key", startKeys};
    // The highest version that any address reached. With a start of 1 and walks ending at 3 and 2,
    // versions 2 and 3 are compared.
    std::int64_t top = startVersion;
    for (const auto& chain : chains)
        top = std::max(top, chain.newestVersion);
    for (std::int64_t version = startVersion + 1; version <= top; ++version) {
        // The reference is not null here: a walk raises newestVersion only together with adding a
        // verified statement, so the chain that reached `top` has one for each version in between.
        // Marking texts as "changed" below touches only versions already looked up.
        const ServedStatement reference = *referenceFor(chains, version); // a copy: the chains grow below
        newest = {version, reference.name, reference.keys};
        for (auto& chain : chains) {
            auto* s = statementOf(chain, version);
            if (s && s->status == "ok" && s->text != reference.text) {
                s->status = "changed";
                s->problem = "başka adreslerin sunduğundan farklı";
            } else if (!s && chain.whole()) {
                // The walk ended here: a computer with this address alone stays at the version before.
                ServedStatement missing;
                missing.version = version;
                missing.name = reference.name;
                missing.url = velaron::keyStatementUrl(chain.manifestUrl, reference.name);
                missing.status = "missing";
                missing.problem = "sunucu " + reference.name + " sunmuyor";
                chain.statements.push_back(std::move(missing));
            }
        }
    }
    // Collected after the loop, so that the statuses set above are included and the entries stay
    // grouped by address.
    for (std::size_t i = 0; i < chains.size(); ++i)
        for (const auto& s : chains[i].statements)
            if (s.status != "ok")
                differences.push_back(differenceText(addresses[i], s));
    return newest;
}

std::string statementStatusText(const std::string& status) {
    static const std::map<std::string, std::string> texts = {
        {"ok", "tamam"},           {"missing", "beyan yok"},   {"changed", "farklı beyan"},
        {"refused", "reddedildi"}, {"no-answer", "yanıt yok"},
    };
    const auto found = texts.find(status);
    return found == texts.end() ? status : found->second;
}
