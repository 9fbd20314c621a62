/*
 * Checks how Settings picks its values from environment variables. Read supplies a map in place of
 * the process environment, and the table in Variables pairs a variable with a function that gives
 * its setting as text, so one loop can compare all the settings in it. A well-formed override
 * replaces its own value without a word, a malformed one is refused with one debug line while the
 * built-in value stays, and an empty one counts as unset. The last test makes an RSA block with
 * the private exponent and opens it through Cryptography with the built-in public key.
 */
#include "base/Cryptography.h"
#include "base/TextConversion.h"
#include "connection/Settings.h"
#include "platform/DebugOutputCapture.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NexluminaBootStrapper {
namespace {

// The private exponent of the built-in RSA public key, for a stand-in that signs with it.
constexpr char builtInRsaPrivateExponent[] =
    "0567e053759e6a826f797398b12e6fccf40df84fdcdfb2edbb7f0e083d0bb8c5770963809fcc0f4c46161bde7cee94fe"
    "3ed7fedfa6ed2961a7de15c8d54f71b05e95d736acbdfde0c32d3bb8694f0bb9217c7e2337e3d524ed5c768e0481296a"
    "6933fca5652e20dfc26e4c00d2d0a6b06e548f311497ef8bc61190b10796290329338dd054733dc5692e293e995659f3"
    "260eb18c4be22850fbe8ec64b11ffd9dca31ec463caa45e0025b5b2db1601c5ddf3686cc2e58e2509ae73bb1133538ca"
    "9e45e4bd1a61739c11d684389b141fff8db3d7a7f2a685b1d3c09420c67c967fdf1585805dd03975a256518fbca825d0"
    "6dec026669800cfb8457764557844361";

using Environment = std::map<std::string, std::string>;

// The lookup returns pointers into the map, and callers often pass a temporary map that is gone
// after the statement. Settings must therefore have taken its values by the time its constructor
// returns.
Settings Read(const Environment& environment)
{
    return Settings([&](const char* variable) -> const char* {
        const auto found = environment.find(variable);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

// Each setting's variable and its value as text.
struct Variable {
    const char* name;
    // Gives the text in the form the variable takes, for an id the shard, a dash and the digits,
    // so it can be compared with an override or passed back as one.
    std::function<std::string(const Settings&)> value;
};

// Built once and kept for the whole run, so references into it stay valid. A setting without a row
// here is not covered by the loops below.
const std::vector<Variable>& Variables()
{
    static const std::vector<Variable> variables{
        {"NX_WEB_SERVICE_URL", [](const Settings& s) { return Narrow(s.GetWebServiceUrl()); }},
        {"NX_ANALYTICS_URL", [](const Settings& s) { return Narrow(s.GetAnalyticsUrl()); }},
        {"NX_OVERLAY_URL", [](const Settings& s) { return Narrow(s.GetOverlayUrl()); }},
        {"NX_CLIENT_KEY", [](const Settings& s) { return Narrow(s.GetClientKey().ToString()); }},
        {"NX_GAME_ID", [](const Settings& s) { return Narrow(s.GetGameId().ToString()); }},
        {"NX_RSA_MODULUS", [](const Settings& s) { return Narrow(s.GetRsaModulus()); }},
        {"NX_RSA_EXPONENT", [](const Settings& s) { return Narrow(s.GetRsaExponent()); }},
        {"NX_SAVED_LOGIN_KEY", [](const Settings& s) { return Narrow(s.GetSavedLoginKey()); }},
    };
    return variables;
}

// The result is dereferenced without a check, so the name must be one in the table.
const Variable& Find(const std::string& name)
{
    const auto& variables = Variables();
    return *std::ranges::find_if(variables, [&](const Variable& v) { return v.name == name; });
}

// An empty text does not count as hexadecimal, and letters must be in the one case asked for;
// digits pass in either.
bool IsHex(const std::string& text, bool upper)
{
    return !text.empty() && std::ranges::all_of(text, [&](char c) {
        return (c >= '0' && c <= '9') || (upper ? c >= 'A' && c <= 'F' : c >= 'a' && c <= 'f');
    });
}

TEST(Settings, TheBuiltInValuesPointAtTheLocalStandinAndHaveTheirForms)
{
    const Settings settings = Read({});
    EXPECT_EQ(Narrow(settings.GetWebServiceUrl()), "http://127.0.0.1:18470/");
    EXPECT_EQ(Narrow(settings.GetAnalyticsUrl()), "http://127.0.0.1:18470/Analytics/");
    EXPECT_EQ(Narrow(settings.GetOverlayUrl()), "http://127.0.0.1:18470/Overlay/Overlay/");
    for (const Uuid& id : {settings.GetClientKey(), settings.GetGameId()}) {
        EXPECT_EQ(id.GetShard(), 0);
        EXPECT_EQ(id.GetId().Length(), 32u);
        EXPECT_TRUE(IsHex(Narrow(id.GetId()), false)) << Narrow(id.GetId());
        EXPECT_NE(id, Uuid());
    }
    EXPECT_NE(settings.GetClientKey(), settings.GetGameId());
    // 512 digits are 256 bytes, the block size the RSA test below relies on.
    EXPECT_EQ(settings.GetRsaModulus().Length(), 512u);
    EXPECT_TRUE(IsHex(Narrow(settings.GetRsaModulus()), true));
    // The leading zero is part of the text: the value is 65537, but it is kept as written.
    EXPECT_EQ(Narrow(settings.GetRsaExponent()), "010001");
    EXPECT_EQ(settings.GetSavedLoginKey().Length(), 96u);
    EXPECT_TRUE(IsHex(Narrow(settings.GetSavedLoginKey()), false));
}

TEST(Settings, EveryBuiltInValueIsAcceptedAsItsOwnOverride)
{
    const Settings builtIn = Read({});
    Environment environment;
    for (const Variable& variable : Variables()) {
        environment[variable.name] = variable.value(builtIn);
    }
    // Capturing starts after the first reading, so only the overrides are watched. The silence is
    // what proves acceptance: a refused value would leave the same built-in one behind, and the
    // comparison below could not tell.
    const Os::DebugOutputCapture debug;
    const Settings again = Read(environment);
    EXPECT_EQ(debug.Text(), "");
    for (const Variable& variable : Variables()) {
        EXPECT_EQ(variable.value(again), variable.value(builtIn)) << variable.name;
    }
}

TEST(Settings, AWellFormedOverrideReplacesItsBuiltInValue)
{
    struct Case {
        const char* variable;
        const char* value;
    };
    // These mark the edges of what is accepted: a scheme in capitals, a host with or without a
    // port, an overlay address that ends in /Overlay/Overlay/, the highest shard 255, and digits
    // in either case.
    const Case cases[] = {
        {"NX_WEB_SERVICE_URL", "http://127.0.0.1:40123/"},
        {"NX_WEB_SERVICE_URL", "HTTPS://platform.example/api/"},
        {"NX_ANALYTICS_URL", "http://localhost:9/a/b/"},
        {"NX_OVERLAY_URL", "https://overlay.example:8443/site/Overlay/Overlay/"},
        {"NX_OVERLAY_URL", "http://127.0.0.1:5/Overlay/Overlay/"},
        {"NX_CLIENT_KEY", "3-0123456789ABCDEF0123456789abcdef"},
        {"NX_GAME_ID", "255-ffffffffffffffffffffffffffffffff"},
        {"NX_RSA_MODULUS", "d825af3496f378dd"},
        {"NX_RSA_EXPONENT", "3"},
        {"NX_SAVED_LOGIN_KEY", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                               "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"},
    };
    const Settings builtIn = Read({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Os::DebugOutputCapture debug;
        const Settings settings = Read({{c.variable, c.value}});
        // The text must come back exactly as given, so neither the capitals of HTTPS nor the case
        // of the digits is changed.
        EXPECT_EQ(Find(c.variable).value(settings), c.value);
        EXPECT_EQ(debug.Text(), "");
        // An override must not touch any other setting in the table, which catches a variable
        // wired to the wrong value.
        for (const Variable& other : Variables()) {
            if (other.name != std::string(c.variable)) {
                EXPECT_EQ(other.value(settings), other.value(builtIn)) << other.name;
            }
        }
    }
}

TEST(Settings, AMalformedOverrideIsRefusedWithALineNamingTheVariableAndNotTheValue)
{
    struct Case {
        const char* variable;
        const char* value;
    };
    // The four bad keys differ from a good one in one point each: 95 digits, 97 digits, and 96
    // characters with a blank or a "g" at the end. The cases keep pointers into these strings, so
    // they must stay alive through the loop.
    const std::string key96(96, 'a');
    const std::string key95 = key96.substr(1);
    const std::string key97 = key96 + "b";
    const std::string key96WithBlank = key96.substr(1) + " ";
    const std::string key96NotHex = key96.substr(1) + "g";
    const Case cases[] = {
        {"NX_WEB_SERVICE_URL", "127.0.0.1:18470/"},
        {"NX_WEB_SERVICE_URL", "http://127.0.0.1:18470"},
        {"NX_WEB_SERVICE_URL", "ftp://127.0.0.1/"},
        {"NX_WEB_SERVICE_URL", "http:///"},
        {"NX_WEB_SERVICE_URL", "http://host/a b/"},
        {"NX_ANALYTICS_URL", "http://host/\n"},
        {"NX_OVERLAY_URL", "http://127.0.0.1:5/"},
        {"NX_OVERLAY_URL", "http://127.0.0.1:5/overlay/overlay/"},
        {"NX_OVERLAY_URL", "http://Overlay/Overlay/"},
        {"NX_CLIENT_KEY", "0123456789abcdef0123456789abcdef"},
        {"NX_CLIENT_KEY", "0-0123456789abcdef0123456789abcde"},
        {"NX_CLIENT_KEY", "0-0123456789abcdef0123456789abcdef0"},
        {"NX_CLIENT_KEY", "-0123456789abcdef0123456789abcdef"},
        {"NX_GAME_ID", "256-0123456789abcdef0123456789abcdef"},
        {"NX_GAME_ID", "x-0123456789abcdef0123456789abcdef"},
        {"NX_GAME_ID", "1-0123456789abcdef0123456789abcdeg"},
        {"NX_RSA_MODULUS", "0x8DB6"},
        {"NX_RSA_EXPONENT", "01 00 01"},
        {"NX_SAVED_LOGIN_KEY", key95.c_str()},
        {"NX_SAVED_LOGIN_KEY", key97.c_str()},
        {"NX_SAVED_LOGIN_KEY", key96WithBlank.c_str()},
        {"NX_SAVED_LOGIN_KEY", key96NotHex.c_str()},
    };
    const Settings builtIn = Read({});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        const Os::DebugOutputCapture debug;
        const Settings settings = Read({{c.variable, c.value}});
        EXPECT_EQ(Find(c.variable).value(settings), Find(c.variable).value(builtIn));
        const std::vector<std::string> lines = debug.Lines();
        ASSERT_EQ(lines.size(), 1u);
        // The line must start this way; the reason in the brackets is left open.
        EXPECT_EQ(lines[0].rfind(std::string("Settings: ") + c.variable + " is refused (", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("the built-in value is kept"), std::string::npos) << lines[0];
        EXPECT_EQ(debug.Text().find(c.value), std::string::npos) << "the value stays out of the log";
    }
}

TEST(Settings, AnEmptyVariableCountsAsUnset)
{
    // The lookup now returns an empty text and not null, the other way a variable can count as
    // unset; no line may be logged for it.
    Environment environment;
    for (const Variable& variable : Variables()) {
        environment[variable.name] = "";
    }
    const Os::DebugOutputCapture debug;
    const Settings settings = Read(environment);
    const Settings builtIn = Read({});
    EXPECT_EQ(debug.Text(), "");
    for (const Variable& variable : Variables()) {
        EXPECT_EQ(variable.value(settings), variable.value(builtIn)) << variable.name;
    }
}

// What the platform sends under its private key, the launcher opens with the built-in public key.
TEST(Settings, TheBuiltInRsaKeyOpensABlockMadeWithItsPrivateHalf)
{
    const Settings settings = Read({});
    const std::unique_ptr<Cryptography> cryptography =
        CreateCryptography(settings.GetRsaModulus(), settings.GetRsaExponent());
    ASSERT_EQ(cryptography->BlockSize(), 256u);

    const std::string payload = "server time";
    // The block holds a zero byte, the payload's length, here 11, then the payload, and filler up
    // to 256 bytes. The leading zero keeps the block, read as a number, below the modulus, as RSA
    // requires.
    std::vector<uint8_t> block(256, 0x5a);
    block[0] = 0;
    block[1] = static_cast<uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), block.begin() + 2);

    using Number = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
    // BN_hex2bn allocates the number because the pointer is null, and the returned Number owns and
    // frees it.
    const auto hex = [](const char* digits) {
        BIGNUM* number = nullptr;
        BN_hex2bn(&number, digits);
        return Number(number, &BN_free);
    };
    const Number modulus = hex(Narrow(settings.GetRsaModulus()).c_str());
    const Number exponent = hex(builtInRsaPrivateExponent);
    const Number message(BN_bin2bn(block.data(), static_cast<int>(block.size()), nullptr), &BN_free);
    const Number signature(BN_new(), &BN_free);
    const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), &BN_CTX_free);
    // Raises the block to the private exponent modulo the modulus, the step that the public
    // exponent undoes in DecryptBlocks.
    ASSERT_EQ(BN_mod_exp(signature.get(), message.get(), exponent.get(), modulus.get(), context.get()), 1);
    Array<uint8_t> input;
    input.SetCount(256, 0);
    // The result can begin with zero bytes, which a plain conversion would drop; padding on the
    // left keeps it at the full 256 bytes of a block.
    ASSERT_EQ(BN_bn2binpad(signature.get(), input.Data(), 256), 256);

    Array<uint8_t> output;
    ASSERT_TRUE(cryptography->DecryptBlocks(input, output));
    // Only the payload may come out, without the length byte and the filler. The output has no
    // terminator to rely on, so the text is built from its count.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(output.Data()), output.Count()), payload);
}

} // namespace
} // namespace NexluminaBootStrapper
