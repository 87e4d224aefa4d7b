#include "tests/support/test_host.h"

#include "dsp/alloc.h"
#include "dsp/tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vst2;
using kivtest::Instance;

class Descriptor : public ::testing::Test {
  protected:
    void TearDown() override { dsp::allocationFailCountdown = 0; }
};

TEST_F(Descriptor, ShowsTheHostItsShape) {
    Instance fx;
    ASSERT_NE(fx.effect, nullptr);
    const AEffect& e = *fx.effect;
    EXPECT_EQ(e.magic, 0x56737450);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_EQ(e.numPrograms, 10);
    EXPECT_EQ(e.numParams, 17);
    EXPECT_EQ(e.initialDelay, 2400);
    EXPECT_EQ(e.uniqueID, 0x514B5658); // QKVX
    EXPECT_EQ(e.version, 2);
    EXPECT_EQ(e.flags, effFlagsHasEditor | effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_FLOAT_EQ(e.ioRatio, 1.0f);
    EXPECT_NE(e.process, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_EQ(e.processDoubleReplacing, nullptr);
    EXPECT_EQ(e.resvd1, 0);
    EXPECT_EQ(fx.userAtLoad, nullptr); // the host's field, left to it
}

TEST_F(Descriptor, NoInstanceForAHostThatIsNotOne) {
    const int before = dsp::liveInstanceCount;
    EXPECT_EQ(Instance(kivtest::Entry::Create, 0).effect, nullptr);
    EXPECT_EQ(dsp::liveInstanceCount, before);
    EXPECT_EQ(vst2plugin::createEffectInstance(nullptr), nullptr);
}

// Allocation order at construction: the object, programs, editor.
TEST_F(Descriptor, NoInstanceWhenAnyPartOfItCannotBeAllocated) {
    const int before = dsp::liveInstanceCount;
    for (int failing = 1; failing <= 3; ++failing) {
        dsp::allocationFailCountdown = failing;
        EXPECT_EQ(Instance().effect, nullptr) << "allocation " << failing;
        EXPECT_EQ(dsp::liveInstanceCount, before) << "allocation " << failing;
    }
    dsp::allocationFailCountdown = 0;
    Instance fx;
    EXPECT_NE(fx.effect, nullptr);
}

TEST_F(Descriptor, IdentityTexts) {
    Instance fx;
    char text[80];
    struct Case {
        int32_t opcode;
        const char* expected;
    } cases[] = {{effGetEffectName, "Kiv Maximizer"},
                 {effGetProductString, "Kiv Maximizer"},
                 {effGetVendorString, "Rud v1.1"}};
    for (const Case& c : cases) {
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(fx.dispatch(c.opcode, 0, 0, text), 1);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST_F(Descriptor, FixedAnswers) {
    Instance fx;
    struct Case {
        int32_t opcode;
        int32_t index;
        intptr_t expected;
    } cases[] = {
        {effGetVstVersion, 0, 2},
        {effGetPlugCategory, 0, 0},
        {effGetVendorVersion, 0, 0},
        {effIdentify, 0, 0x4E764566},
        {effCanBeAutomated, 5, 1},
        {effGetVu, 0, 0},
        {effGetChunk, 0, 0},
        {effGetTailSize, 0, 0},
        {effGetParameterProperties, 0, 0},
        {9999, 0, 0},
        {effOpen, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fx.dispatch(c.opcode, c.index), c.expected) << "opcode " << c.opcode;
}

TEST_F(Descriptor, CanDoAnswersOnlyItsTwoCapabilities) {
    Instance fx;
    struct Case {
        const char* text;
        intptr_t expected;
    } cases[] = {{"plugAsChannelInsert", 1}, {"plugAsSend", 1},         {"receiveVstEvents", -1}, {"", -1},
                 {"plugassend", -1},         {"receiveVstTimeInfo", -1}};
    for (const Case& c : cases) {
        std::string copy = c.text;
        EXPECT_EQ(fx.dispatch(effCanDo, 0, 0, copy.data()), c.expected) << c.text;
    }
}

TEST_F(Descriptor, PinProperties) {
    Instance fx;
    for (int pin = 0; pin < 2; ++pin) {
        VstPinProperties p;
        std::memset(&p, 0, sizeof p);
        EXPECT_EQ(fx.dispatch(effGetOutputProperties, pin, 0, &p), 1);
        EXPECT_EQ(std::string(p.label), "Kiv " + std::to_string(pin + 1));
        EXPECT_EQ(p.flags, 3);
    }
    VstPinProperties untouched;
    std::memset(&untouched, 0x55, sizeof untouched);
    EXPECT_EQ(fx.dispatch(effGetOutputProperties, 2, 0, &untouched), 0);
    EXPECT_EQ(untouched.flags, 0x55555555);
    EXPECT_EQ(fx.dispatch(effGetInputProperties, 0, 0, &untouched), 0);
}

TEST_F(Descriptor, EventsAndMonoCapability) {
    Instance fx;
    vst2plugin::Maximizer& m = fx.plugin();
    VstEvents events{};
    EXPECT_FALSE(m.sendVstEventsToHost(&events)); // the host answers 0
    m.canMono(false);
    EXPECT_EQ(fx.effect->flags & effFlagsCanMono, 0);
    m.canMono(true);
    EXPECT_NE(fx.effect->flags & effFlagsCanMono, 0);
    char query[] = "sendVstEvents";
    EXPECT_EQ(m.canHostDo(query), 0);
}

TEST_F(Descriptor, InputConnectionFollowsTheHostsAnswer) {
    Instance fx;
    fx.host().inputAnswer[1] = 1;
    EXPECT_TRUE(fx.plugin().isInputConnected(0));
    EXPECT_FALSE(fx.plugin().isInputConnected(1));
}

TEST_F(Descriptor, TablesAreBuiltOncePerProcess) {
    const int before = dsp::liveInstanceCount;
    const float kept = dsp::pixelLevelTable[210];
    {
        Instance a;
        EXPECT_EQ(dsp::liveInstanceCount, before + 1);
        EXPECT_EQ(dsp::pixelLevelTable[210], 1.0f);
        dsp::pixelLevelTable[210] = -5.0f; // a mark only a rebuild would erase
    }
    EXPECT_EQ(dsp::liveInstanceCount, before);
    {
        Instance b; // even with no instance left alive in between
        EXPECT_EQ(dsp::pixelLevelTable[210], -5.0f);
    }
    dsp::pixelLevelTable[210] = kept;
}
