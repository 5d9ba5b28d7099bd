// The authentication messages: round trips, the password's own grammar, and
// requests that must be refused.
#include "YmAuthMsg.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Appends the NUL that ends every payload.
std::string nul(const std::string& s) { return s + std::string(1, '\0'); }

// Each case is encoded with prepareForSend and decoded with readIn, and must come back byte for
// byte.
TEST(YmAuthReqMsg, RoundTripKeepsEveryPassword) {
    struct Case {
        const char* name;
        std::string user, password;
    } cases[] = {
        {"plain", "anna", "secret"},
        {"one character each", "a", "x"},
        {"empty password", "anna", ""},
        {"empty both", "", ""},
        {"form feeds and blanks", "anna", "\f a\fb \f"},
        {"longest", std::string(YM_MAX_AUTH_USER, 'u'), std::string(YM_MAX_AUTH_PASSWORD, 'p')},
    };
    for (const Case& c : cases) {
        YmAuthReqMsg out;
        out.setUser(c.user);
        out.setPassword(c.password);
        out.prepareForSend();
        YmAuthReqMsg in;
        ASSERT_TRUE(in.readIn(out._buf.data(), unsigned(out._buf.size()))) << c.name;
        EXPECT_EQ(in._user, c.user) << c.name;
        EXPECT_EQ(in._password, c.password) << c.name;
    }
}

TEST(YmAuthReqMsg, RefusesWhatItCannotTake) {
    struct Case {
        const char* name;
        std::string payload;
    } cases[] = {
        {"no form feed", nul("anna")},
        {"empty", ""},
        {"user too long", nul(std::string(YM_MAX_AUTH_USER + 1, 'u') + "\fp\f")},
        {"password too long", nul("anna\f" + std::string(YM_MAX_AUTH_PASSWORD + 1, 'p') + "\f")},
        {"control character in the user", nul("an\nna\fp\f")},
        {"NUL inside the password", "anna\fse" + std::string(1, '\0') + "cret\f" + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        YmAuthReqMsg in;
        // The fields are filled first, so the test shows that a refusing readIn also empties what
        // was there before.
        in.setUser("left");
        in.setPassword("over");
        EXPECT_FALSE(in.readIn(c.payload.data(), unsigned(c.payload.size()))) << c.name;
        EXPECT_EQ(in._user, "") << c.name;
        EXPECT_EQ(in._password, "") << c.name;
    }
    // Reads no further than its length: the bytes behind are not a field.
    std::string shortened = "anna\fsecret\fXX";
    YmAuthReqMsg in;
    // A length of 12 covers "anna\fsecret\f" and stops before "XX". There is no NUL there, and
    // none is needed.
    ASSERT_TRUE(in.readIn(shortened.data(), 12));
    EXPECT_EQ(in._password, "secret");
}

TEST(YmAuthResultMsg, RoundTripAndBrokenAnswers) {
    YmAuthResultMsg out;
    // The tab in the user becomes a blank, both in set and again in readIn.
    out.set(YM_AUTH_FAILED, "an\tna", "wrong; 2 tries left");
    out.prepareForSend();
    YmAuthResultMsg in;
    ASSERT_TRUE(in.readIn(out._buf.data(), unsigned(out._buf.size())));
    EXPECT_EQ(in._code, YM_AUTH_FAILED);
    EXPECT_EQ(in._user, "an na");
    EXPECT_EQ(in._text, "wrong; 2 tries left");

    // readIn accepts OK with an empty user. Refusing that is left to ymAuthenticate.
    out.set(YM_AUTH_OK, "", "");
    out.prepareForSend();
    ASSERT_TRUE(in.readIn(out._buf.data(), unsigned(out._buf.size())));
    EXPECT_EQ(in._code, YM_AUTH_OK);
    EXPECT_EQ(in._user, "");

    // In turn: a code that is not a number; only one field; no bytes at all; and 11 digits, past
    // the 9 the reader takes.
    for (std::string bad : {nul("x\fa\fb\f"), nul("0\fa"), std::string(""), nul("99999999999\fa\fb\f")}) {
        EXPECT_FALSE(in.readIn(bad.data(), unsigned(bad.size()))) << bad;
        // Every refusal leaves the code that init() set.
        EXPECT_EQ(in._code, YM_AUTH_BAD_REQUEST);
    }
}

}  // namespace
