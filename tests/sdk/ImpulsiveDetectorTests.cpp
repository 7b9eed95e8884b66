// The impulsive classes through the library's five calls: generated
// gunshots (single and bursts), breaking glass and barking dogs over
// everyday backgrounds at +10 dB are reported with their class codes, and the
// sounds most like them (bangs, claps, knocks, drums and doors, rings and
// clinks, coughs and other animals' calls, also cut out of digital silence)
// are reported as none of the three.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "DetectorTestSupport.h"

namespace {

namespace synth = zv::synth;

using DetectorTest::Contains;
using DetectorTest::InitFails;
using DetectorTest::ReportedWith;
using DetectorTest::OverBackground;
using DetectorTest::SilentUntilBeforeEvent;
using DetectorTest::kRate;
constexpr int kGlassBreak = 1;
constexpr int kGunShot = 3;
constexpr int kDogBark = 7;

std::vector<int> Reported(const std::vector<float>& clip) { return DetectorTest::Reported(clip, "impulsive"); }

// How many of `clips` the data file `model` has reported as `code`.
int ClipsReportedAs(const nlohmann::json& model, const std::vector<std::vector<float>>& clips, const char* name, int code)
{
    int reported = 0;
    for (const std::vector<float>& clip : clips) {
        reported += Contains(ReportedWith(model, clip, name), code) ? 1 : 0;
    }
    return reported;
}

// `sound` as an effects file stores it: what comes before it reaches
// `dropBelow` of its peak dropped, scaled to a peak of `peakLevel`, after
// `leadSeconds` and before `tailSeconds` of digital silence.
std::vector<float> CutOutOfSilence(const std::vector<float>& sound, float peakLevel, double leadSeconds,
                                   double tailSeconds, float dropBelow = 0.0f)
{
    const float peak = std::max(static_cast<float>(synth::peak(sound)), 1e-9f);
    std::size_t first = 0;
    while (first < sound.size() && std::abs(sound[first]) < dropBelow * peak) {
        ++first;
    }
    std::vector<float> clip(static_cast<std::size_t>(leadSeconds * kRate), 0.0f);
    const float gain = peakLevel / peak;
    for (std::size_t k = first; k < sound.size(); ++k) {
        clip.push_back(sound[k] * gain);
    }
    clip.resize(clip.size() + static_cast<std::size_t>(tailSeconds * kRate), 0.0f);
    return clip;
}

// How many times the data file `model` reports each of `clips` as GunShot.
// The shipped data file without GunShot's "heavy" trees, which hear many
// of the heavy guns and shotguns the train and the blast are built for: the
// tests of those rules read them alone.
nlohmann::json ShippedRulesAlone()
{
    nlohmann::json model = SdkTest::ShippedModel();
    model["detectors"]["GunShot"].erase("heavy");
    return model;
}

std::vector<long> GunShotReportsPerClip(const nlohmann::json& model, const std::vector<std::vector<float>>& clips,
                                        const char* name, float threshold = 0.5f)
{
    std::vector<long> counts;
    for (const std::vector<float>& clip : clips) {
        const std::vector<int> codes = ReportedWith(model, clip, name, threshold);
        counts.push_back(std::count(codes.begin(), codes.end(), kGunShot));
    }
    return counts;
}

TEST(ImpulsiveDetectors, PistolAndRifleShotsAndBurstsAreReportedAsGunShot)
{
    synth::Rng rng(31);
    const struct {
        synth::GunKind kind;
        int shots;
    } cases[] = {{synth::GunKind::Pistol, 1}, {synth::GunKind::Pistol, 3}, {synth::GunKind::Rifle, 1},
                 {synth::GunKind::Rifle, 5}};
    for (const auto& c : cases) {
        const std::vector<float> shots = synth::gunShot(rng, kRate, c.kind, c.shots);
        const std::vector<int> codes = Reported(OverBackground(rng, shots, synth::BackgroundKind::Pink, 10.0));
        EXPECT_TRUE(Contains(codes, kGunShot)) << static_cast<int>(c.kind) << " x" << c.shots;
        EXPECT_FALSE(Contains(codes, kGlassBreak)) << static_cast<int>(c.kind) << " x" << c.shots;
        EXPECT_FALSE(Contains(codes, kDogBark)) << static_cast<int>(c.kind) << " x" << c.shots;
    }
}

// Recordings often start on the shot: with nothing before it to measure
// against, the shot is measured against what remains once it has passed.
TEST(ImpulsiveDetectors, ShotsThatOpenTheStreamAreReportedAsGunShot)
{
    synth::Rng rng(36);
    int reported = 0;
    for (int take = 0; take < 3; ++take) {
        for (synth::GunKind kind : {synth::GunKind::Pistol, synth::GunKind::Rifle}) {
            const std::vector<float> shot = synth::gunShot(rng, kRate, kind, 1);
            std::vector<float> clip = OverBackground(rng, shot, synth::BackgroundKind::Pink, 20.0);
            clip.erase(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(1.5 * kRate));
            reported += Contains(Reported(clip), kGunShot) ? 1 : 0;
        }
    }
    // Most, not all: such a shot is read against the background that follows
    // it, which its own tail still lifts.
    EXPECT_GE(reported, 4);
}

// Over speech or babble every syllable opens an observation; the shots among
// them must still be observed and reported.
TEST(ImpulsiveDetectors, ShotsAmongVoicesAreReportedAsGunShot)
{
    synth::Rng rng(37);
    for (synth::BackgroundKind background : {synth::BackgroundKind::Speech, synth::BackgroundKind::Babble}) {
        for (synth::GunKind kind : {synth::GunKind::Pistol, synth::GunKind::Rifle}) {
            const std::vector<float> shot = synth::gunShot(rng, kRate, kind, 1);
            const std::vector<int> codes = Reported(OverBackground(rng, shot, background, 10.0));
            EXPECT_TRUE(Contains(codes, kGunShot)) << synth::backgroundName(background) << " " << static_cast<int>(kind);
        }
    }
}

TEST(ImpulsiveDetectors, BreakingGlassIsReportedAsGlassBreak)
{
    synth::Rng rng(32);
    for (int take = 0; take < 3; ++take) {
        const std::vector<float> glass = synth::glassBreak(rng, kRate);
        const std::vector<int> codes = Reported(OverBackground(rng, glass, synth::BackgroundKind::Pink, 10.0));
        EXPECT_TRUE(Contains(codes, kGlassBreak)) << take;
        EXPECT_FALSE(Contains(codes, kGunShot)) << take;
    }
}

// At 0 dB over white noise a pane's shards lift the bands by under 3 dB on
// average, and its impact's jump comes a hop before that rise; half the
// breaks or more are still heard.
TEST(ImpulsiveDetectors, BreakingGlassAsLoudAsWhiteNoiseIsHeardHalfTheTimeOrMore)
{
    synth::Rng rng(38);
    int reported = 0;
    for (int take = 0; take < 6; ++take) {
        const std::vector<float> glass = synth::glassBreak(rng, kRate);
        const std::vector<int> codes = Reported(OverBackground(rng, glass, synth::BackgroundKind::White, 0.0));
        reported += Contains(codes, kGlassBreak) ? 1 : 0;
    }
    EXPECT_GE(reported, 3);
}

TEST(ImpulsiveDetectors, SmallAndLargeDogsBarkingAreReportedAsDogBark)
{
    synth::Rng rng(33);
    for (synth::DogSize size : {synth::DogSize::Small, synth::DogSize::Large}) {
        const std::vector<float> barks = synth::dogBark(rng, kRate, size, 3);
        const std::vector<int> codes = Reported(OverBackground(rng, barks, synth::BackgroundKind::Pink, 10.0));
        EXPECT_TRUE(Contains(codes, kDogBark)) << static_cast<int>(size);
        EXPECT_FALSE(Contains(codes, kGunShot)) << static_cast<int>(size);
    }
}

// How many reports of `classes` the catalogue's kinds that `pick` accepts
// draw, each played as `render` makes it (drawing on the caller's stream);
// `checked` counts the clips, `which` names the reports.
template <typename Pick, typename Render>
int KindsReported(Pick pick, Render render, std::initializer_list<int> classes, int& checked, std::string& which)
{
    int reported = 0;
    for (const synth::SoundKind& kind : synth::catalogue()) {
        if (!pick(kind)) {
            continue;
        }
        ++checked;
        const std::vector<int> codes = Reported(render(kind));
        for (int code : classes) {
            if (Contains(codes, code)) {
                ++reported;
                which += std::string(" ") + kind.subLabel + "->" + std::to_string(code);
            }
        }
    }
    return reported;
}

// How many of the look-alikes of `classes` (at +20 dB over a quiet room)
// are reported as any of the three impulsive classes.
int LookAlikesReported(synth::Rng& rng, const std::vector<std::string>& classes, int& checked, std::string& which)
{
    return KindsReported(
        [&](const synth::SoundKind& kind) {
            return std::find(classes.begin(), classes.end(), std::string(kind.lookalikeOf)) != classes.end();
        },
        [&](const synth::SoundKind& kind) {
            return OverBackground(rng, kind.make(rng, kRate, 6.0), synth::BackgroundKind::Quiet, 20.0);
        },
        {kGunShot, kGlassBreak, kDogBark}, checked, which);
}

TEST(ImpulsiveDetectors, BangsKnocksAndClapsAreNoneOfTheImpulsiveClasses)
{
    synth::Rng rng(34);
    int checked = 0;
    std::string which;
    const int reported = LookAlikesReported(rng, {"GunShot"}, checked, which);
    EXPECT_GE(checked, 8);
    // As a group: one stray report among them is what the precision
    // target allows; more is a detector that fires on everyday sounds.
    EXPECT_LE(reported, 1) << which;
}

TEST(ImpulsiveDetectors, RingsClinksCoughsAndOtherAnimalsAreNoneOfTheImpulsiveClasses)
{
    synth::Rng rng(35);
    int checked = 0;
    std::string which;
    const int reported = LookAlikesReported(rng, {"GlassBreak", "DogBark"}, checked, which);
    EXPECT_GE(checked, 8);
    EXPECT_LE(reported, 1) << which;
}

// A crash cymbal opening a phrase of a drum kit is one bright, noisy, long
// hit, re-struck by the hi-hat: what the shards of a pane look like to the
// class's first trees. Kits alone and under a band, over a quiet room and
// over traffic, must seldom read as breaking glass.
TEST(ImpulsiveDetectors, CrashCymbalsInDrumKitsAreSeldomGlassBreak)
{
    synth::Rng rng(39);
    int checked = 0;
    int reported = 0;
    std::string which;
    for (int take = 0; take < 20; ++take) {
        const synth::BackgroundKind background =
            take % 2 == 0 ? synth::BackgroundKind::Quiet : synth::BackgroundKind::Traffic;
        reported += KindsReported(
            [](const synth::SoundKind& kind) {
                const std::string sub = kind.subLabel;
                return sub == "drum_kit" || sub == "drum_kit_music";
            },
            [&](const synth::SoundKind& kind) {
                return OverBackground(rng, kind.make(rng, kRate, 8.0), background, 20.0);
            },
            {kGlassBreak}, checked, which);
    }
    EXPECT_EQ(checked, 40);
    // One kit in ten at most: each clip holds several crashes.
    EXPECT_LE(reported, 4) << which;
}

// The class block's "veto" trees are read and rule observations out: a veto
// that is below even odds whatever it sees silences a clear pane, which the
// shipped block and a block without a veto report; a veto that is not an
// object fails Init.
TEST(ImpulsiveDetectors, GlassBreakVetoFromTheDataFileRulesObservationsOut)
{
    synth::Rng rng(40);
    const std::vector<float> clip =
        OverBackground(rng, synth::glassBreak(rng, kRate), synth::BackgroundKind::Pink, 20.0);
    auto reportedWith = [&](const nlohmann::json& model) {
        return Contains(ReportedWith(model, clip, "glassveto"), kGlassBreak);
    };
    nlohmann::json model = SdkTest::ShippedModel();
    ASSERT_TRUE(model["detectors"]["GlassBreak"].contains("veto"));
    EXPECT_TRUE(reportedWith(model));
    model["detectors"]["GlassBreak"].erase("veto");
    EXPECT_TRUE(reportedWith(model));
    model["detectors"]["GlassBreak"]["veto"] = {{"bias", -1.0}};
    EXPECT_FALSE(reportedWith(model));
    // A damaged veto fails Init rather than scoring without it.
    model["detectors"]["GlassBreak"]["veto"] = 1;
    EXPECT_TRUE(InitFails(model, "glassveto"));
}

// With the shipped data file, a GlassBreak rule (the block's `key`) reports
// fewer of `lookalikes` than the same file without it, and as many of
// `panes` (at least 10); a `key` that is not an object fails Init.
void ExpectGlassRuleSparesPanes(const char* key, const std::vector<std::vector<float>>& lookalikes,
                                const std::vector<std::vector<float>>& panes, const char* tag)
{
    auto reportedIn = [tag](const nlohmann::json& model, const std::vector<std::vector<float>>& clips) {
        return ClipsReportedAs(model, clips, tag, kGlassBreak);
    };
    nlohmann::json model = SdkTest::ShippedModel();
    ASSERT_TRUE(model["detectors"]["GlassBreak"].contains(key));
    const int lookalikesReported = reportedIn(model, lookalikes);
    const int panesReported = reportedIn(model, panes);
    model["detectors"]["GlassBreak"].erase(key);
    EXPECT_LT(lookalikesReported, reportedIn(model, lookalikes));
    EXPECT_EQ(panesReported, reportedIn(model, panes));
    EXPECT_GE(panesReported, 10);
    model["detectors"]["GlassBreak"][key] = 1;
    EXPECT_TRUE(InitFails(model, tag));
}

// A kit's crash that comes before the beat rule can act is told from a pane
// by its shimmer (the block's "shimmer"): of 40 kits of 8 s with and without
// a band, over a quiet room or traffic, the shipped block reports fewer than
// a block without the rule, and as many panes over the same backgrounds. A
// "shimmer" that is not an object fails Init.
TEST(ImpulsiveDetectors, GlassBreakShimmerRuleTellsKitCrashesFromPanes)
{
    synth::Rng rng(43);
    std::vector<std::vector<float>> kits;
    std::vector<std::vector<float>> panes;
    for (int take = 0; take < 20; ++take) {
        const synth::BackgroundKind background =
            take % 2 == 0 ? synth::BackgroundKind::Quiet : synth::BackgroundKind::Traffic;
        for (const synth::SoundKind& kind : synth::catalogue()) {
            const std::string sub = kind.subLabel;
            if (sub == "drum_kit" || sub == "drum_kit_music") {
                kits.push_back(OverBackground(rng, kind.make(rng, kRate, 8.0), background, 20.0));
            }
        }
        if (take < 12) {
            panes.push_back(OverBackground(rng, synth::glassBreak(rng, kRate), background, 20.0));
        }
    }
    ASSERT_EQ(kits.size(), 40u);
    ExpectGlassRuleSparesPanes("shimmer", kits, panes, "glassshimmer");
}

// A jingle of keys has no impact and clinks on a line or two at a time (the
// block's "jingle"): of 40 jingles over a quiet room or traffic, the shipped
// block reports fewer than a block without the rule, and as many panes over
// the same backgrounds. A "jingle" that is not an object fails Init.
TEST(ImpulsiveDetectors, GlassBreakJingleRuleTellsKeysFromPanes)
{
    synth::Rng rng(44);
    std::vector<std::vector<float>> jingles;
    std::vector<std::vector<float>> panes;
    for (int take = 0; take < 40; ++take) {
        const synth::BackgroundKind background =
            take % 2 == 0 ? synth::BackgroundKind::Quiet : synth::BackgroundKind::Traffic;
        jingles.push_back(OverBackground(rng, synth::keys(rng, kRate, 3.0), background, 20.0));
        if (take < 12) {
            panes.push_back(OverBackground(rng, synth::glassBreak(rng, kRate), background, 20.0));
        }
    }
    ExpectGlassRuleSparesPanes("jingle", jingles, panes, "glassjingle");
}

// A clap amid applause is bright and sharp as a pane, but its spectrum has
// the shape of most claps before it; a pane's is unlike its street's or
// room's onsets. With trees that read every observation the class admits as
// glass, GlassBreak's "applause" leaves fewer frames reported over these
// audiences than without it; with the shipped trees, panes over traffic and
// babble are reported in as many clips with it as without. An "applause"
// that is not an object fails Init.
TEST(ImpulsiveDetectors, GlassBreakRulesOutClapsLikeThoseBefore)
{
    synth::Rng rng(79);
    std::vector<std::vector<float>> audiences;
    std::vector<std::vector<float>> panes;
    for (int i = 0; i < 6; ++i) {
        audiences.push_back(OverBackground(rng, synth::applause(rng, kRate, 9.0), synth::BackgroundKind::Quiet, 20.0));
    }
    for (int i = 0; i < 8; ++i) {
        const synth::BackgroundKind background =
            i % 2 == 0 ? synth::BackgroundKind::Traffic : synth::BackgroundKind::Babble;
        panes.push_back(OverBackground(rng, synth::glassBreak(rng, kRate), background, 10.0));
    }
    nlohmann::json model = SdkTest::ShippedModel();
    ASSERT_TRUE(model["detectors"]["GlassBreak"].contains("applause"));
    nlohmann::json without = model;
    without["detectors"]["GlassBreak"].erase("applause");
    const int heard = ClipsReportedAs(without, panes, "glasscrowd", kGlassBreak);
    EXPECT_GE(heard, 6);
    EXPECT_EQ(ClipsReportedAs(model, panes, "glasscrowd", kGlassBreak), heard);

    auto glassFrames = [&](nlohmann::json m) {
        m["detectors"]["GlassBreak"]["trees"] = nlohmann::json::array();
        m["detectors"]["GlassBreak"]["bias"] = 10.0;
        long frames = 0;
        for (const std::vector<float>& clip : audiences) {
            const std::vector<int> codes = ReportedWith(m, clip, "glasscrowd");
            frames += std::count(codes.begin(), codes.end(), kGlassBreak);
        }
        return frames;
    };
    const long ruled = glassFrames(model);
    const long unruled = glassFrames(without);
    EXPECT_LT(ruled, unruled) << ruled << " " << unruled;
    model["detectors"]["GlassBreak"]["applause"] = 1;
    EXPECT_TRUE(InitFails(model, "glasscrowd"));
}

// GunShot reads a "veto" from its block as GlassBreak does: one below even
// odds whatever it sees silences a clear pistol shot, which the shipped
// block reports; a stream sampled below 12 kHz ignores a veto fitted on
// wideband streams (its block has no narrowband one); a veto that is not an
// object fails Init.
TEST(ImpulsiveDetectors, GunShotVetoFromTheDataFileRulesWidebandObservationsOut)
{
    constexpr std::uint32_t kNarrowRate = 8000;
    synth::Rng rng(41);
    const std::vector<float> wide =
        OverBackground(rng, synth::gunShot(rng, kRate, synth::GunKind::Pistol, 1), synth::BackgroundKind::Pink, 20.0);
    const std::vector<float> narrow = OverBackground(rng, synth::gunShot(rng, kNarrowRate, synth::GunKind::Pistol, 1),
                                                     synth::BackgroundKind::Pink, 20.0, 0.0, kNarrowRate);
    auto reportedWith = [&](const nlohmann::json& model, std::uint32_t rate) {
        return Contains(ReportedWith(model, rate == kRate ? wide : narrow, "shotveto", 0.5f, rate), kGunShot);
    };
    nlohmann::json model = SdkTest::ShippedModel();
    EXPECT_TRUE(reportedWith(model, kRate));
    EXPECT_TRUE(reportedWith(model, kNarrowRate));
    model["detectors"]["GunShot"]["veto"] = {{"bias", -1.0}};
    EXPECT_FALSE(reportedWith(model, kRate));
    EXPECT_TRUE(reportedWith(model, kNarrowRate));
    model["detectors"]["GunShot"]["veto"] = 1;
    EXPECT_TRUE(InitFails(model, "shotveto"));
}

// GunShot's veto may ask how far an onset stands above the onsets of the
// 3 s before it (+30 dB when there were none). A veto that rules out every
// onset with any onset before it keeps a pistol shot over steady noise, and
// silences the same shot when knocks came a second before it. Both come
// 3.5 s into the stream, clear of the onset its start makes.
TEST(ImpulsiveDetectors, GunShotVetoReadsTheOnsetsBeforeTheShot)
{
    synth::Rng rng(42);
    const std::vector<float> pistol = synth::gunShot(rng, kRate, synth::GunKind::Pistol, 1);
    std::vector<float> shot(2 * kRate, 0.0f);
    shot.insert(shot.end(), pistol.begin(), pistol.end());
    std::vector<float> knocksFirst(kRate / 2, 0.0f);
    const std::vector<float> knocks = synth::knocks(rng, kRate);
    knocksFirst.insert(knocksFirst.end(), knocks.begin(), knocks.end());
    knocksFirst.resize(shot.size() - pistol.size(), 0.0f);
    knocksFirst.insert(knocksFirst.end(), pistol.begin(), pistol.end());
    constexpr int kOverRecentInput = 33;  // the descriptor's index in the data file's trees
    nlohmann::json model = SdkTest::ShippedModel();
    // Log-odds 1 - 2 = -1 (ruled out) up to 29.5 dB over the onsets before.
    model["detectors"]["GunShot"]["veto"] = {{"bias", 1.0},
                                             {"trees", {{kOverRecentInput, 29.5, 0, 1e9, -2.0, -2.0, 0, 1e9, 0.0, 0.0}}}};
    auto reported = [&](const std::vector<float>& event) {
        const std::vector<float> clip = OverBackground(rng, event, synth::BackgroundKind::Pink, 20.0);
        return Contains(ReportedWith(model, clip, "shotcontext"), kGunShot);
    };
    EXPECT_TRUE(reported(shot));
    EXPECT_FALSE(reported(knocksFirst));
}

// A class block's "beat" rules out the observations that fall on a steady
// beat and stand little above its hits: drum kits with and without a band
// are reported for fewer frames with the shipped blocks than with "beat"
// taken out of GunShot and GlassBreak, while pistols fired 4 s into music
// (+10 dB) are reported as often as without it; a "beat" that is not an
// object fails Init.
TEST(ImpulsiveDetectors, HitsOfASteadyBeatAreRuledOut)
{
    synth::Rng rng(71);
    std::vector<std::vector<float>> kits;
    for (int i = 0; i < 12; ++i) {
        kits.push_back(OverBackground(rng, synth::drumKit(rng, kRate, 8.0, i % 2 == 1), synth::BackgroundKind::Quiet, 20.0));
    }
    auto kitFrames = [&](const nlohmann::json& model) {
        int frames = 0;
        for (const std::vector<float>& clip : kits) {
            for (int code : ReportedWith(model, clip, "beat")) {
                frames += code == kGunShot || code == kGlassBreak ? 1 : 0;
            }
        }
        return frames;
    };
    nlohmann::json model = SdkTest::ShippedModel();
    ASSERT_TRUE(model["detectors"]["GunShot"].contains("beat"));
    nlohmann::json without = model;
    without["detectors"]["GunShot"].erase("beat");
    without["detectors"]["GlassBreak"].erase("beat");
    EXPECT_LT(kitFrames(model), kitFrames(without));

    std::vector<std::vector<float>> pistols;
    for (int i = 0; i < 6; ++i) {
        std::vector<float> late(static_cast<std::size_t>(2.5 * kRate), 0.0f);
        const std::vector<float> pistol = synth::gunShot(rng, kRate, synth::GunKind::Pistol, 1);
        late.insert(late.end(), pistol.begin(), pistol.end());
        pistols.push_back(OverBackground(rng, late, synth::BackgroundKind::Music, 10.0));
    }
    auto pistolsReported = [&](const nlohmann::json& m) { return ClipsReportedAs(m, pistols, "beat", kGunShot); };
    const int heard = pistolsReported(without);
    EXPECT_GE(heard, 4);
    EXPECT_EQ(pistolsReported(model), heard);
    model["detectors"]["GunShot"]["beat"] = 1;
    EXPECT_TRUE(InitFails(model, "beat"));
}

// GunShot's "ring": a drum's head, a balloon's skin or a door's panel rings
// as a mode, where a muzzle blast is noise. With trees that read every
// admitted observation as a shot and no other rule behind them, snare
// grooves (+20 dB, quiet room) are reported for fewer frames with "ring"
// than without, and pops and door openings (+40 dB: a short ring is read
// only while it stands far over the floor) for fewer frames with its
// "maxTailRingDb" than without; door latches' clicks (a metal piece rings,
// with no boom under it) for fewer with "latch" than without; balloon pops
// in a room (+40 dB, a short echo: the skin's narrow line stays under it) for fewer with
// "minModePurityDb" than without. With the shipped
// blocks, single shots and bursts over pink noise and babble, +10 and 0 dB,
// are reported in as many clips with "ring" and "latch" as without either;
// a "ring" or a "latch" that is not an object fails Init.
TEST(ImpulsiveDetectors, GunShotRingRulesOutDrumHeadsPopsAndThuds)
{
    synth::Rng rng(83);
    std::vector<std::vector<float>> snares;
    for (int i = 0; i < 12; ++i) {
        snares.push_back(OverBackground(rng, synth::snareDrum(rng, kRate, 6.0), synth::BackgroundKind::Quiet, 20.0));
    }
    synth::Rng popRng(89);
    std::vector<std::vector<float>> pops;
    for (int i = 0; i < 12; ++i) {
        const std::vector<float> event = i % 2 == 0 ? synth::balloonPop(popRng, kRate) : synth::doorOpening(popRng, kRate);
        pops.push_back(OverBackground(popRng, event, synth::BackgroundKind::Quiet, 40.0));
    }
    auto framesWithRingAlone = [](nlohmann::json m, const std::vector<std::vector<float>>& clips) {
        nlohmann::json& block = m["detectors"]["GunShot"];
        for (const char* key : {"veto", "beat", "train", "blast"}) {
            block.erase(key);
        }
        block["trees"] = nlohmann::json::array();
        block["bias"] = 10.0;
        int frames = 0;
        for (const std::vector<float>& clip : clips) {
            for (int code : ReportedWith(m, clip, "ring")) {
                frames += code == kGunShot ? 1 : 0;
            }
        }
        return frames;
    };
    nlohmann::json model = SdkTest::ShippedModel();
    ASSERT_TRUE(model["detectors"]["GunShot"]["ring"].contains("maxTailRingDb"));
    ASSERT_TRUE(model["detectors"]["GunShot"]["ring"].contains("minModePurityDb"));
    nlohmann::json without = model;
    without["detectors"]["GunShot"].erase("ring");
    without["detectors"]["GunShot"].erase("latch");
    nlohmann::json withoutTail = model;
    withoutTail["detectors"]["GunShot"]["ring"].erase("maxTailRingDb");
    nlohmann::json withoutLatch = model;
    withoutLatch["detectors"]["GunShot"].erase("latch");
    EXPECT_LT(framesWithRingAlone(model, snares), framesWithRingAlone(without, snares));
    EXPECT_LT(framesWithRingAlone(model, pops), framesWithRingAlone(withoutTail, pops));
    std::vector<std::vector<float>> latches;  // each door's first click, 1 s into a quiet room
    for (int i = 0; i < 8; ++i) {
        std::vector<float> clip(static_cast<std::size_t>(kRate), 0.0f);
        const std::vector<float> door = synth::doorOpening(popRng, kRate);
        clip.insert(clip.end(), door.begin(), door.begin() + static_cast<std::ptrdiff_t>(0.015 * kRate));
        clip.resize(clip.size() + static_cast<std::size_t>(kRate), 0.0f);
        latches.push_back(OverBackground(popRng, clip, synth::BackgroundKind::Quiet, 20.0));
    }
    EXPECT_LT(framesWithRingAlone(model, latches), framesWithRingAlone(withoutLatch, latches));
    std::vector<std::vector<float>> roomPops;  // the echo lies over the short ring, not over the skin's line
    for (int i = 0; i < 12; ++i) {
        const std::vector<float> pop = synth::reverberate(popRng, synth::balloonPop(popRng, kRate), kRate, 0.4, -10.0);
        roomPops.push_back(OverBackground(popRng, pop, synth::BackgroundKind::Quiet, 40.0));
    }
    nlohmann::json withoutPurity = model;
    withoutPurity["detectors"]["GunShot"]["ring"].erase("minModePurityDb");
    EXPECT_LT(framesWithRingAlone(model, roomPops), framesWithRingAlone(withoutPurity, roomPops));

    std::vector<std::vector<float>> shots;
    const synth::GunKind kinds[] = {synth::GunKind::Pistol, synth::GunKind::Rifle};
    for (int i = 0; i < 12; ++i) {
        std::vector<float> clip(static_cast<std::size_t>(1.5 * kRate), 0.0f);
        const std::vector<float> shot = synth::gunShot(rng, kRate, kinds[i % 2], i % 3 == 2 ? 3 : 1);
        clip.insert(clip.end(), shot.begin(), shot.end());
        shots.push_back(OverBackground(rng, clip, i % 4 < 2 ? synth::BackgroundKind::Pink : synth::BackgroundKind::Babble,
                                       i < 6 ? 10.0 : 0.0));
    }
    auto shotsReported = [&](const nlohmann::json& m) { return ClipsReportedAs(m, shots, "ring", kGunShot); };
    const int heard = shotsReported(without);
    EXPECT_GE(heard, 6);
    EXPECT_EQ(shotsReported(model), heard);
    withoutLatch["detectors"]["GunShot"]["latch"] = 1;
    EXPECT_TRUE(InitFails(withoutLatch, "latch"));
    model["detectors"]["GunShot"]["ring"] = 1;
    EXPECT_TRUE(InitFails(model, "ring"));
}

// DogBark's "voiceOnset" opens observations where the voice's bands rise out
// of a steady floor, which barks at 0 dB over white noise do while the
// all-band flux stays under its bound. With voice trees that read every such
// observation as a bark, most clips are reported; without "voiceOnset" none
// is (no observation opens); a damaged one fails Init.
TEST(ImpulsiveDetectors, DogBarkVoiceOnsetOpensOnBarksOverSteadyNoise)
{
    synth::Rng rng(57);
    std::vector<std::vector<float>> clips;
    for (int i = 0; i < 4; ++i) {
        const synth::DogSize size = i % 2 == 0 ? synth::DogSize::Large : synth::DogSize::Small;
        clips.push_back(OverBackground(rng, synth::dogBark(rng, kRate, size, 3), synth::BackgroundKind::White, 0.0));
    }
    auto reportedWith = [&](const nlohmann::json& model) { return ClipsReportedAs(model, clips, "barkvoice", kDogBark); };
    nlohmann::json model = SdkTest::ShippedModel();
    ASSERT_TRUE(model["detectors"]["DogBark"].contains("voiceOnset"));
    model["detectors"]["DogBark"]["voiceOnset"]["bias"] = 10.0;
    EXPECT_GE(reportedWith(model), 3);
    model["detectors"]["DogBark"].erase("voiceOnset");
    EXPECT_EQ(reportedWith(model), 0);
    model["detectors"]["DogBark"]["voiceOnset"] = 1;
    EXPECT_TRUE(InitFails(model, "barkvoice"));
}

// Applause: a near clap, rung at its palms' resonance, reads to the pitch
// tracker as a voice for a few hops, and the trees alone take some for
// barks. DogBark's "applause" rules such a clap amid many out: of these
// audiences at most one is reported as DogBark with it, and fewer than
// without it; one that is not an object fails Init.
TEST(ImpulsiveDetectors, DogBarkRulesOutClapsAmidApplause)
{
    synth::Rng rng(61);
    std::vector<std::vector<float>> clips;
    for (int i = 0; i < 16; ++i) {
        clips.push_back(OverBackground(rng, synth::applause(rng, kRate, 9.0), synth::BackgroundKind::Quiet, 20.0));
    }
    auto reportedWith = [&](const nlohmann::json& model) { return ClipsReportedAs(model, clips, "barkclaps", kDogBark); };
    nlohmann::json model = SdkTest::ShippedModel();
    ASSERT_TRUE(model["detectors"]["DogBark"].contains("applause"));
    const int ruled = reportedWith(model);
    model["detectors"]["DogBark"].erase("applause");
    const int unruled = reportedWith(model);
    EXPECT_LE(ruled, 1);
    EXPECT_LT(ruled, unruled) << ruled << " " << unruled;
    model["detectors"]["DogBark"]["applause"] = 1;
    EXPECT_TRUE(InitFails(model, "barkclaps"));
}

// A clap amid applause stands no louder than most of the claps before it,
// and sounds like most of them, where a bark stands over its background's
// onsets and is level with, and like, only the few barks of its series.
// With trees that read every observation the class admits as a bark,
// DogBark's "applause" rules out fewer of these audiences' claps without
// "minPeerShare" than with it, and fewer without "minAlikeShare"; with the
// shipped trees, volleys of barks over a crowd's babble are reported in as
// many clips with each as without.
TEST(ImpulsiveDetectors, DogBarkRulesOutClapsNoLouderOrLikeThoseBefore)
{
    synth::Rng rng(73);
    std::vector<std::vector<float>> audiences;
    std::vector<std::vector<float>> volleys;
    for (int i = 0; i < 8; ++i) {
        audiences.push_back(OverBackground(rng, synth::applause(rng, kRate, 9.0), synth::BackgroundKind::Quiet, 20.0));
    }
    for (int i = 0; i < 6; ++i) {
        const synth::DogSize size = i % 2 == 0 ? synth::DogSize::Large : synth::DogSize::Small;
        volleys.push_back(OverBackground(rng, synth::dogBark(rng, kRate, size, 8), synth::BackgroundKind::Babble, 10.0));
    }
    auto barkFrames = [&](const nlohmann::json& model) {
        long frames = 0;
        for (const std::vector<float>& clip : audiences) {
            const std::vector<int> codes = ReportedWith(model, clip, "barkpeers");
            frames += std::count(codes.begin(), codes.end(), kDogBark);
        }
        return frames;
    };
    auto treesAlone = [](nlohmann::json m) {
        m["detectors"]["DogBark"]["trees"] = nlohmann::json::array();
        m["detectors"]["DogBark"]["bias"] = 10.0;
        return m;
    };
    const nlohmann::json model = SdkTest::ShippedModel();
    for (const char* key : {"minPeerShare", "minAlikeShare"}) {
        ASSERT_TRUE(model["detectors"]["DogBark"]["applause"].contains(key)) << key;
        nlohmann::json without = model;
        without["detectors"]["DogBark"]["applause"].erase(key);
        const int heard = ClipsReportedAs(without, volleys, "barkpeers", kDogBark);
        EXPECT_GE(heard, 4) << key;
        EXPECT_EQ(ClipsReportedAs(model, volleys, "barkpeers", kDogBark), heard) << key;
        const long ruled = barkFrames(treesAlone(model));
        const long unruled = barkFrames(treesAlone(without));
        EXPECT_LT(ruled, unruled) << key << " " << ruled << " " << unruled;
    }
}

// A fox's "wow" is as voiced and as short as a large dog's bark, and the
// trees alone take some for barks. DogBark's "fox" rules out a call that
// holds its level for a while, with its strongest line high and climbing into
// it. Over a nearer background the whole level holds as long after a bark as
// after a call, so there the call is told by its new energy still holding
// 120 ms on (the "held" bounds). In each scene fewer foxes are reported as
// DogBark with the rule than without, and the large and small barks reported
// without it still are; a "fox" that is not an object fails Init.
TEST(ImpulsiveDetectors, DogBarkRulesOutFoxCallsButNotBarks)
{
    struct Scene {
        std::uint64_t seed;
        int foxes, barks, barksHeard;
        synth::BackgroundKind foxBackground, barkBackground;
        double snrDb;
        const char* ruleKey;  // erased from "fox" (nullptr: the whole block)
    };
    const Scene scenes[] = {
        {67, 12, 6, 4, synth::BackgroundKind::Quiet, synth::BackgroundKind::Pink, 20.0, nullptr},
        {71, 16, 8, 5, synth::BackgroundKind::Traffic, synth::BackgroundKind::Traffic, 10.0, "heldMaxDrop12Db"},
    };
    nlohmann::json model = SdkTest::ShippedModel();
    for (const Scene& scene : scenes) {
        synth::Rng rng(scene.seed);
        std::vector<std::vector<float>> foxes;
        std::vector<std::vector<float>> barks;
        for (int i = 0; i < scene.foxes; ++i) {
            foxes.push_back(OverBackground(rng, synth::fox(rng, kRate), scene.foxBackground, scene.snrDb));
        }
        for (int i = 0; i < scene.barks; ++i) {
            const synth::DogSize size = i % 2 == 0 ? synth::DogSize::Large : synth::DogSize::Small;
            barks.push_back(OverBackground(rng, synth::dogBark(rng, kRate, size, 3), scene.barkBackground, scene.snrDb));
        }
        nlohmann::json without = model;
        nlohmann::json& fox = without["detectors"]["DogBark"]["fox"];
        ASSERT_TRUE(fox.is_object() && (scene.ruleKey == nullptr || fox.contains(scene.ruleKey)));
        if (scene.ruleKey == nullptr) {
            without["detectors"]["DogBark"].erase("fox");
        } else {
            fox.erase(scene.ruleKey);
        }
        const int ruled = ClipsReportedAs(model, foxes, "barkfox", kDogBark);
        const int unruled = ClipsReportedAs(without, foxes, "barkfox", kDogBark);
        EXPECT_LT(ruled, unruled) << scene.seed << ": " << ruled << " " << unruled;
        const int barksHeard = ClipsReportedAs(without, barks, "barkfox", kDogBark);
        EXPECT_GE(barksHeard, scene.barksHeard) << scene.seed;
        EXPECT_EQ(ClipsReportedAs(model, barks, "barkfox", kDogBark), barksHeard) << scene.seed;
    }
    model["detectors"]["DogBark"]["fox"] = 1;
    EXPECT_TRUE(InitFails(model, "barkfox"));
}

// Sound effects often store a bark alone, cut out of digital silence: its
// fall to the observation's end then reads at its clamp, which the earlier
// trees had met only on effects cut that way (coughs, knocks, foxes) and
// weigh against a bark. The trees whose first question is whether the
// observation ends in silence hear most such barks, more than the block
// without them; foxes, coughs and geese cut the same way are still not
// barks.
TEST(ImpulsiveDetectors, DogBarkHearsBarksCutOutOfSilence)
{
    constexpr int kDropEnd = 24;  // the descriptor's index in the trees (ImpulseEvents.h)
    synth::Rng rng(83);
    auto cut = [&](const std::vector<float>& sound) {
        return CutOutOfSilence(sound, static_cast<float>(rng.uniform(0.1, 0.8)), 0.2, 1.0);
    };
    std::vector<std::vector<float>> barks;
    std::vector<std::vector<float>> calls;
    for (int i = 0; i < 12; ++i) {
        const synth::DogSize size = i % 3 == 0 ? synth::DogSize::Small : synth::DogSize::Large;
        barks.push_back(cut(synth::dogBark(rng, kRate, size, 1 + i % 3)));
    }
    for (int i = 0; i < 4; ++i) {
        calls.push_back(cut(synth::fox(rng, kRate)));
        calls.push_back(cut(synth::cough(rng, kRate)));
        calls.push_back(cut(synth::goose(rng, kRate, 2.0)));
    }
    const nlohmann::json model = SdkTest::ShippedModel();
    nlohmann::json without = model;
    nlohmann::json& trees = without["detectors"]["DogBark"]["trees"];
    const std::size_t all = trees.size();
    for (std::size_t i = trees.size(); i-- > 0;) {
        const nlohmann::json& t = trees[i];
        if (t[0] == kDropEnd && t[1].get<float>() >= 39.0f && t[4] == 0.0 && t[5] == 0.0) {
            trees.erase(i);
        }
    }
    ASSERT_LT(trees.size(), all);
    const int heard = ClipsReportedAs(model, barks, "barkcut", kDogBark);
    EXPECT_GE(heard, 10);
    EXPECT_LT(ClipsReportedAs(without, barks, "barkcut", kDogBark), heard);
    EXPECT_LE(ClipsReportedAs(model, calls, "barkcut", kDogBark), 1);
}

// Barks level with steady noise are heard in more clips with DogBark's
// "soundingSustain" than without, look-alikes over the same backgrounds in
// no more; a block that is not an object, or whose drop bounds are reversed,
// fails Init.
TEST(ImpulsiveDetectors, DogBarkHearsBarksLevelWithSteadyNoise)
{
    synth::Rng rng(89);
    const synth::BackgroundKind kinds[] = {synth::BackgroundKind::White, synth::BackgroundKind::Pink,
                                           synth::BackgroundKind::Traffic};
    std::vector<std::vector<float>> barks;
    std::vector<std::vector<float>> others;
    for (int i = 0; i < 12; ++i) {
        const synth::DogSize size = i % 2 == 0 ? synth::DogSize::Small : synth::DogSize::Large;
        barks.push_back(OverBackground(rng, synth::dogBark(rng, kRate, size, 1 + i % 3), kinds[i % 3], 0.0));
    }
    for (int i = 0; i < 3; ++i) {
        others.push_back(OverBackground(rng, synth::fox(rng, kRate), kinds[i], 0.0));
        others.push_back(OverBackground(rng, synth::cough(rng, kRate), kinds[i], 0.0));
        others.push_back(OverBackground(rng, synth::goose(rng, kRate, 2.0), kinds[i], 0.0));
        others.push_back(OverBackground(rng, synth::knocks(rng, kRate), kinds[i], 0.0));
    }
    nlohmann::json model = SdkTest::ShippedModel();
    ASSERT_TRUE(model["detectors"]["DogBark"].contains("soundingSustain"));
    nlohmann::json without = model;
    without["detectors"]["DogBark"].erase("soundingSustain");
    const int heard = ClipsReportedAs(model, barks, "barksteady", kDogBark);
    EXPECT_GT(heard, ClipsReportedAs(without, barks, "barksteady", kDogBark));
    EXPECT_LE(ClipsReportedAs(model, others, "barksteady", kDogBark),
              ClipsReportedAs(without, others, "barksteady", kDogBark));
    nlohmann::json reversed = model;
    reversed["detectors"]["DogBark"]["soundingSustain"]["minDrop12Db"] = 20.0;
    reversed["detectors"]["DogBark"]["soundingSustain"]["maxDrop12Db"] = 10.0;
    EXPECT_TRUE(InitFails(reversed, "barksteady"));
    model["detectors"]["DogBark"]["soundingSustain"] = 1;
    EXPECT_TRUE(InitFails(model, "barksteady"));
}

// Heavy automatic fire (eight rounds about a tenth of a second apart, each a
// crack over a low blast) is heard by GunShot's "train" in most bursts (one
// of these three loses too many cracks), each reported once; without
// "train" the shipped trees and veto hear none of it (the rounds come before
// the level falls and stand no higher than the one before); a damaged
// "train" fails Init.
TEST(ImpulsiveDetectors, GunShotTrainHearsHeavyAutomaticFireOnce)
{
    synth::Rng rng(61);
    std::vector<std::vector<float>> bursts;
    for (int i = 0; i < 3; ++i) {
        bursts.push_back(OverBackground(rng, synth::gunShot(rng, kRate, synth::GunKind::HeavyMachineGun, 8),
                                        synth::BackgroundKind::Pink, 20.0));
    }
    auto reportsWith = [&](const nlohmann::json& model, float threshold = 0.5f) {
        return GunShotReportsPerClip(model, bursts, "shottrain", threshold);
    };
    nlohmann::json model = ShippedRulesAlone();
    ASSERT_TRUE(model["detectors"]["GunShot"].contains("train"));
    const std::vector<long> with = reportsWith(model);
    EXPECT_GE(std::count(with.begin(), with.end(), 1L), 2);
    EXPECT_LE(*std::max_element(with.begin(), with.end()), 1L);
    // Rounds past the fourth raise the confidence, so a long clear burst
    // also passes the default threshold; without that gain none does.
    const std::vector<long> strict = reportsWith(model, 0.99f);
    EXPECT_GE(std::count(strict.begin(), strict.end(), 1L), 1);
    // A train whose every crack clears the strong bounds (here set to the
    // rounds' own) starts from "strongConfidence": without the gain per
    // round it still passes 0.99, and without either none does.
    nlohmann::json flat = model;
    flat["detectors"]["GunShot"]["train"]["oddsPerRound"] = 1;
    flat["detectors"]["GunShot"]["train"]["strongTopRiseDb"] = flat["detectors"]["GunShot"]["train"]["minTopRiseDb"];
    flat["detectors"]["GunShot"]["train"]["strongTopShareDb"] = flat["detectors"]["GunShot"]["train"]["minTopShareDb"];
    const std::vector<long> strong = reportsWith(flat, 0.99f);
    EXPECT_GE(std::count(strong.begin(), strong.end(), 1L), 1);
    flat["detectors"]["GunShot"]["train"].erase("strongConfidence");
    EXPECT_EQ(reportsWith(flat, 0.99f), (std::vector<long>{0, 0, 0}));
    EXPECT_EQ(reportsWith(flat), with);
    nlohmann::json without = model;
    without["detectors"]["GunShot"].erase("train");
    EXPECT_EQ(reportsWith(without), (std::vector<long>{0, 0, 0}));
    model["detectors"]["GunShot"]["train"]["minGapHops"] = 20;  // above maxGapHops
    EXPECT_TRUE(InitFails(model, "shottrain"));
    model["detectors"]["GunShot"]["train"] = 1;
    EXPECT_TRUE(InitFails(model, "shottrain"));
}

// A burst whose fourth round is lost under the background (three rounds, a
// gap of two strides, three more) is one train with "maskedRound"; without
// it neither half reaches the four rounds a train needs.
TEST(ImpulsiveDetectors, GunShotTrainPassesOverOneLostRound)
{
    synth::Rng rng(63);
    const std::size_t stride = kRate / 10;  // 10 rounds a second
    std::vector<std::vector<float>> bursts;
    for (int i = 0; i < 3; ++i) {
        const std::vector<float> round = synth::gunShot(rng, kRate, synth::GunKind::HeavyMachineGun, 1);
        std::vector<float> burst(6 * stride + round.size());
        for (std::size_t at : {0, 1, 2, 4, 5, 6}) {
            const auto start = burst.begin() + static_cast<std::ptrdiff_t>(at * stride);
            std::transform(round.begin(), round.end(), start, start, std::plus<float>());
        }
        bursts.push_back(OverBackground(rng, burst, synth::BackgroundKind::Pink, 20.0));
    }
    auto reportsWith = [&](const nlohmann::json& model) { return GunShotReportsPerClip(model, bursts, "shotmasked"); };
    nlohmann::json model = ShippedRulesAlone();
    const std::vector<long> with = reportsWith(model);
    EXPECT_GE(std::count(with.begin(), with.end(), 1L), 2);
    EXPECT_LE(*std::max_element(with.begin(), with.end()), 1L);
    model["detectors"]["GunShot"]["train"]["maskedRound"] = 0;
    const std::vector<long> without = reportsWith(model);
    EXPECT_LT(std::count(without.begin(), without.end(), 1L), std::count(with.begin(), with.end(), 1L));
}

// A heavy machine gun at the slow end of its cyclic rate (one generated
// round every 160 ms, six of them) is heard with the shipped gap bound,
// which reaches 170 ms; bounded at 150 ms, as it was, fewer bursts are
// heard. (At this pace the train's report can come after the trees' own
// report of the first round has ended, so a burst may be reported twice.)
TEST(ImpulsiveDetectors, GunShotTrainHearsSlowHeavyMachineGuns)
{
    synth::Rng rng(64);
    const std::size_t stride = kRate * 16 / 100;
    std::vector<std::vector<float>> bursts;
    for (int i = 0; i < 3; ++i) {
        const std::vector<float> round = synth::gunShot(rng, kRate, synth::GunKind::HeavyMachineGun, 1);
        std::vector<float> burst(5 * stride + round.size());
        for (std::size_t at = 0; at < 6; ++at) {
            const auto start = burst.begin() + static_cast<std::ptrdiff_t>(at * stride);
            std::transform(round.begin(), round.end(), start, start, std::plus<float>());
        }
        bursts.push_back(OverBackground(rng, burst, synth::BackgroundKind::Pink, 20.0));
    }
    auto heardWith = [&](const nlohmann::json& model) {
        const std::vector<long> counts = GunShotReportsPerClip(model, bursts, "shotslow");
        return std::count_if(counts.begin(), counts.end(), [](long n) { return n > 0; });
    };
    nlohmann::json model = ShippedRulesAlone();
    const long heard = heardWith(model);
    EXPECT_GE(heard, 2);
    model["detectors"]["GunShot"]["train"]["maxGapHops"] = 15;
    EXPECT_LT(heardWith(model), heard);
}

// Over traffic or voices at +10 dB some rounds of a heavy burst read
// pitched (the background's hum or voice under the long boom); the train
// passed them over and broke on the gap each left. With "pitchedAfterRounds"
// a train of three rounds takes such rounds at its own pace and level, so
// more of 24 bursts (fast and slow heavy machine guns, 8 rounds) are heard;
// thunder, drum kits and hand drums are reported no more often with it.
TEST(ImpulsiveDetectors, GunShotTrainTakesPitchedRoundsOnceHeard)
{
    synth::Rng rng(65);
    const synth::BackgroundKind backgrounds[] = {synth::BackgroundKind::Traffic, synth::BackgroundKind::Speech,
                                                 synth::BackgroundKind::Babble};
    std::vector<std::vector<float>> bursts;
    std::vector<std::vector<float>> others;
    for (int i = 0; i < 24; ++i) {
        const synth::GunKind kind = i % 2 == 0 ? synth::GunKind::HeavyMachineGun : synth::GunKind::SlowHeavyMachineGun;
        bursts.push_back(OverBackground(rng, synth::gunShot(rng, kRate, kind, 8), backgrounds[i % 3], 10.0));
    }
    for (int i = 0; i < 4; ++i) {
        others.push_back(OverBackground(rng, synth::thunder(rng, kRate, 4.0), synth::BackgroundKind::Rain, 20.0));
        others.push_back(synth::drumKit(rng, kRate, 4.0, i % 2 == 1));
        others.push_back(synth::handDrums(rng, kRate, 4.0));
    }
    nlohmann::json model = SdkTest::ShippedModel();
    ASSERT_GT(model["detectors"]["GunShot"]["train"].value("pitchedAfterRounds", 0), 0);
    // The heavy guns' own rule takes many of the same rounds earlier: off
    // here, so that this key is read alone.
    model["detectors"]["GunShot"]["train"]["heavyPitchedAfterRounds"] = 0;
    const int heard = ClipsReportedAs(model, bursts, "shotpitched", kGunShot);
    const int falseWith = ClipsReportedAs(model, others, "shotpitched", kGunShot);
    model["detectors"]["GunShot"]["train"]["pitchedAfterRounds"] = 0;
    const int heardWithout = ClipsReportedAs(model, bursts, "shotpitched", kGunShot);
    EXPECT_GT(heard, heardWithout) << heard << " " << heardWithout;
    EXPECT_LE(falseWith, ClipsReportedAs(model, others, "shotpitched", kGunShot));
}

// A heavy gun's round whose long boom reads pitched over rain, traffic,
// music or voices joins a train after one heard round with
// "heavyPitchedAfterRounds" when its blast holds the low band and its
// crack carries power, so more of 24 heavy bursts (fast and slow, 6 rounds,
// +10 and +20 dB) are heard than with the key at 0; thunder, drum kits and
// hand drums are reported no more often with it.
TEST(ImpulsiveDetectors, GunShotTrainTakesAHeavyGunsPitchedRoundsEarly)
{
    synth::Rng rng(2030);
    const synth::BackgroundKind backgrounds[] = {synth::BackgroundKind::Rain, synth::BackgroundKind::Traffic,
                                                 synth::BackgroundKind::Music, synth::BackgroundKind::Speech};
    std::vector<std::vector<float>> bursts;
    std::vector<std::vector<float>> others;
    for (int i = 0; i < 24; ++i) {
        const synth::GunKind kind = i % 2 == 0 ? synth::GunKind::HeavyMachineGun : synth::GunKind::SlowHeavyMachineGun;
        bursts.push_back(
            OverBackground(rng, synth::gunShot(rng, kRate, kind, 6), backgrounds[i % 4], i % 3 == 0 ? 20.0 : 10.0));
    }
    for (int i = 0; i < 4; ++i) {
        others.push_back(OverBackground(rng, synth::thunder(rng, kRate, 4.0), backgrounds[i % 4], 20.0));
        others.push_back(synth::drumKit(rng, kRate, 4.0, i % 2 == 1));
        others.push_back(OverBackground(rng, synth::handDrums(rng, kRate, 4.0), backgrounds[i % 4], 10.0));
    }
    nlohmann::json model = ShippedRulesAlone();
    ASSERT_GT(model["detectors"]["GunShot"]["train"].value("heavyPitchedAfterRounds", 0), 0);
    const int heard = ClipsReportedAs(model, bursts, "shotheavy", kGunShot);
    const int falseWith = ClipsReportedAs(model, others, "shotheavy", kGunShot);
    model["detectors"]["GunShot"]["train"]["heavyPitchedAfterRounds"] = 0;
    const int heardWithout = ClipsReportedAs(model, bursts, "shotheavy", kGunShot);
    EXPECT_GT(heard, heardWithout) << heard << " " << heardWithout;
    EXPECT_LE(falseWith, ClipsReportedAs(model, others, "shotheavy", kGunShot));
}

// A heavy gun's blast often sets the ground ringing at 45-120 Hz: one low
// partial, as periodic as a voice but without its overtones. With
// "lowPartialMaxF0Hz" such hops add no pitch to a round, so more of 48 heavy
// bursts (fast and slow, 6 rounds) over traffic and brown noise at +10 dB
// are heard than with the key at 0; hand drums, drum kits (their kicks and
// toms are such partials too) and thunder over the same backgrounds are
// reported no more often.
TEST(ImpulsiveDetectors, GunShotTrainReadsAGroundRingAsNoPitch)
{
    synth::Rng rng(2430);
    const synth::BackgroundKind backgrounds[] = {synth::BackgroundKind::Traffic, synth::BackgroundKind::Brown};
    std::vector<std::vector<float>> bursts;
    std::vector<std::vector<float>> others;
    for (int i = 0; i < 48; ++i) {
        const synth::GunKind kind = i % 2 == 0 ? synth::GunKind::HeavyMachineGun : synth::GunKind::SlowHeavyMachineGun;
        bursts.push_back(OverBackground(rng, synth::gunShot(rng, kRate, kind, 6), backgrounds[(i / 2) % 2], 10.0));
    }
    for (int i = 0; i < 4; ++i) {
        others.push_back(OverBackground(rng, synth::handDrums(rng, kRate, 4.0), backgrounds[i % 2], 10.0));
        others.push_back(OverBackground(rng, synth::drumKit(rng, kRate, 4.0, false), backgrounds[i % 2], 10.0));
        others.push_back(OverBackground(rng, synth::thunder(rng, kRate, 4.0), backgrounds[i % 2], 20.0));
    }
    nlohmann::json model = ShippedRulesAlone();
    ASSERT_GT(model["detectors"]["GunShot"]["train"].value("lowPartialMaxF0Hz", 0.0), 0.0);
    const int heard = ClipsReportedAs(model, bursts, "shotring", kGunShot);
    const int falseWith = ClipsReportedAs(model, others, "shotring", kGunShot);
    model["detectors"]["GunShot"]["train"]["lowPartialMaxF0Hz"] = 0;
    const int heardWithout = ClipsReportedAs(model, bursts, "shotring", kGunShot);
    EXPECT_GT(heard, heardWithout) << heard << " " << heardWithout;
    EXPECT_LE(falseWith, ClipsReportedAs(model, others, "shotring", kGunShot));
}

// A single shotgun shot (a crack over a long low blast) is heard by
// GunShot's "blast", once per shot; without "blast" the shipped trees read
// most such blasts as no shot; out of digital silence they are heard only
// with "fromSilence"; in a stream cut 0.1 s before the shot only with
// "fromStart". A door slam (a latch's click, then a thud that dies at once)
// stays silent, whole or cut the same way; a damaged "blast" fails Init.
TEST(ImpulsiveDetectors, GunShotBlastHearsASingleHeavyShotOnce)
{
    synth::Rng rng(62);
    std::vector<std::vector<float>> shots;
    for (int i = 0; i < 3; ++i) {
        shots.push_back(OverBackground(rng, synth::gunShot(rng, kRate, synth::GunKind::Shotgun, 1),
                                       synth::BackgroundKind::Pink, 20.0));
    }
    // How often each shot is reported, as it is or once cut by `cut`.
    using Cut = std::vector<float> (*)(std::vector<float>);
    auto reportsWith = [&](const nlohmann::json& model, float threshold = 0.5f, Cut cut = nullptr) {
        std::vector<long> counts;
        for (const std::vector<float>& clip : shots) {
            const std::vector<int> codes = ReportedWith(model, cut ? cut(clip) : clip, "shotblast", threshold);
            counts.push_back(std::count(codes.begin(), codes.end(), kGunShot));
        }
        return counts;
    };
    nlohmann::json model = ShippedRulesAlone();
    ASSERT_TRUE(model["detectors"]["GunShot"].contains("blast"));
    const std::vector<long> with = reportsWith(model);
    EXPECT_GE(std::count(with.begin(), with.end(), 1L), 2);
    EXPECT_LE(*std::max_element(with.begin(), with.end()), 1L);
    // A blast that stands far over the 3 s before, with a clear crack, is
    // strong: it passes 0.99, and is reported at 0.5 as a weak one is.
    const std::vector<long> strict = reportsWith(model, 0.99f);
    EXPECT_GE(std::count(strict.begin(), strict.end(), 1L), 2);
    nlohmann::json weak = model;
    weak["detectors"]["GunShot"]["blast"].erase("strongConfidence");
    const std::vector<long> weakStrict = reportsWith(weak, 0.99f);
    EXPECT_LT(std::count(weakStrict.begin(), weakStrict.end(), 1L), std::count(strict.begin(), strict.end(), 1L));
    EXPECT_EQ(reportsWith(weak), with);
    int slams = 0;
    for (int i = 0; i < 4; ++i) {
        const std::vector<float> slam =
            OverBackground(rng, synth::doorSlam(rng, kRate), synth::BackgroundKind::Quiet, 20.0);
        slams += Contains(ReportedWith(model, slam, "shotblast"), kGunShot) ? 1 : 0;
    }
    EXPECT_EQ(slams, 0);
    // The same shots out of digital silence (a recorder that wakes on the
    // shot): heard once each, as above, only while "fromSilence" reads a
    // crack after hops with empty top bands.
    const Cut gating = [](std::vector<float> clip) { return SilentUntilBeforeEvent(std::move(clip)); };
    auto gatedReportsWith = [&](const nlohmann::json& gatedModel) { return reportsWith(gatedModel, 0.5f, gating); };
    const std::vector<long> gated = gatedReportsWith(model);
    EXPECT_GE(std::count(gated.begin(), gated.end(), 1L), 2);
    EXPECT_LE(*std::max_element(gated.begin(), gated.end()), 1L);
    nlohmann::json deaf = model;
    deaf["detectors"]["GunShot"]["blast"]["fromSilence"] = 0;
    const std::vector<long> gatedDeaf = gatedReportsWith(deaf);
    EXPECT_LT(std::count(gatedDeaf.begin(), gatedDeaf.end(), 1L), std::count(gated.begin(), gated.end(), 1L));
    // The same shots in a stream that opens 0.1 s before them (a clip cut
    // just before the shot): read within the stream's first half second.
    const Cut opening = [](std::vector<float> clip) {
        clip.erase(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(1.4 * kRate));
        return clip;
    };
    auto openingReportsWith = [&](const nlohmann::json& openingModel) { return reportsWith(openingModel, 0.5f, opening); };
    const std::vector<long> opened = openingReportsWith(model);
    EXPECT_GE(std::count(opened.begin(), opened.end(), 1L), 2);
    EXPECT_LE(*std::max_element(opened.begin(), opened.end()), 1L);
    nlohmann::json late = model;
    late["detectors"]["GunShot"]["blast"]["fromStart"] = 0;
    const std::vector<long> openedLate = openingReportsWith(late);
    EXPECT_LT(std::count(openedLate.begin(), openedLate.end(), 1L), std::count(opened.begin(), opened.end(), 1L));
    int openingSlams = 0;
    for (int i = 0; i < 4; ++i) {
        const std::vector<float> slam =
            opening(OverBackground(rng, synth::doorSlam(rng, kRate), synth::BackgroundKind::Quiet, 20.0));
        openingSlams += Contains(ReportedWith(model, slam, "shotblast"), kGunShot) ? 1 : 0;
    }
    EXPECT_EQ(openingSlams, 0);
    // The trees alone hear at most a stray one of them.
    nlohmann::json without = model;
    without["detectors"]["GunShot"].erase("blast");
    const std::vector<long> alone = reportsWith(without);
    EXPECT_GE(std::count(alone.begin(), alone.end(), 0L), 2);
    EXPECT_LT(std::count(alone.begin(), alone.end(), 1L), std::count(with.begin(), with.end(), 1L));
    model["detectors"]["GunShot"]["blast"]["maxHarmonicity"] = 2;  // out of range
    EXPECT_TRUE(InitFails(model, "shotblast"));
    model["detectors"]["GunShot"]["blast"] = 1;
    EXPECT_TRUE(InitFails(model, "shotblast"));
}

// Two shotgun shots about half a second apart (a second barrel) are heard
// once with "secondShot", fewer without it (the second comes back to the
// first's level); not every pair (here one of three: the second's crack or
// decay is read over the first's tail); a door slammed twice, a heavy
// object dropped twice and a drum groove stay as silent as they are
// without it.
TEST(ImpulsiveDetectors, GunShotBlastHearsADoubleShotOnce)
{
    synth::Rng rng(64);
    auto twice = [](const std::vector<float>& sound, double apartS) {
        const auto apart = static_cast<std::ptrdiff_t>(apartS * kRate);
        std::vector<float> pair(sound.size() + static_cast<std::size_t>(apart));
        std::copy(sound.begin(), sound.end(), pair.begin());
        std::transform(sound.begin(), sound.end(), pair.begin() + apart, pair.begin() + apart, std::plus<float>());
        return pair;
    };
    std::vector<std::vector<float>> pairs;
    for (double apartS : {0.4, 0.5, 0.6}) {
        pairs.push_back(OverBackground(rng, twice(synth::gunShot(rng, kRate, synth::GunKind::Shotgun, 1), apartS),
                                       synth::BackgroundKind::Pink, 20.0));
    }
    std::vector<std::vector<float>> lookalikes;
    for (int i = 0; i < 3; ++i) {
        const auto quiet = synth::BackgroundKind::Quiet;
        lookalikes.push_back(OverBackground(rng, twice(synth::doorSlam(rng, kRate), 0.5), quiet, 20.0));
        lookalikes.push_back(OverBackground(rng, twice(synth::heavyDrop(rng, kRate), 0.6), quiet, 20.0));
        lookalikes.push_back(OverBackground(rng, synth::drumKit(rng, kRate, 6.0, false), quiet, 20.0));
    }
    auto reportsWith = [&](const nlohmann::json& model) { return GunShotReportsPerClip(model, pairs, "shotdouble"); };
    nlohmann::json model = SdkTest::ShippedModel();
    ASSERT_TRUE(model["detectors"]["GunShot"]["blast"].contains("secondShot"));
    const std::vector<long> with = reportsWith(model);
    EXPECT_GE(std::count(with.begin(), with.end(), 1L), 1);
    EXPECT_LE(*std::max_element(with.begin(), with.end()), 1L);
    const int falseWith = ClipsReportedAs(model, lookalikes, "shotdouble", kGunShot);
    nlohmann::json single = model;
    single["detectors"]["GunShot"]["blast"].erase("secondShot");
    const std::vector<long> without = reportsWith(single);
    EXPECT_LT(std::count(without.begin(), without.end(), 1L), std::count(with.begin(), with.end(), 1L));
    EXPECT_EQ(falseWith, ClipsReportedAs(single, lookalikes, "shotdouble", kGunShot));
    model["detectors"]["GunShot"]["blast"]["minFirstBlocks"] = 0;  // out of range
    EXPECT_TRUE(InitFails(model, "shotdouble"));
}

// A shotgun's pair that the observation trees read at 0.5 or more but under
// the blast's own confidence: without "pairOverHeard" the blast leaves it to
// that lower reading and it is lost at 0.99; with it the pair is reported at
// the blast's confidence. Heard at 0.5 either way.
TEST(ImpulsiveDetectors, GunShotBlastReportsAPairOverALowerReading)
{
    synth::Rng rng(59);
    const std::vector<float> shot = synth::gunShot(rng, kRate, synth::GunKind::Shotgun, 1);
    const auto apart = static_cast<std::ptrdiff_t>(0.6 * kRate);  // a second barrel
    std::vector<float> pair(shot.size() + static_cast<std::size_t>(apart));
    std::copy(shot.begin(), shot.end(), pair.begin());
    std::transform(shot.begin(), shot.end(), pair.begin() + apart, pair.begin() + apart, std::plus<float>());
    const std::vector<float> clip = OverBackground(rng, pair, synth::BackgroundKind::Quiet, 20.0);
    nlohmann::json model = ShippedRulesAlone();
    ASSERT_TRUE(model["detectors"]["GunShot"]["blast"].contains("pairOverHeard"));
    nlohmann::json capped = model;
    capped["detectors"]["GunShot"]["blast"].erase("pairOverHeard");
    EXPECT_TRUE(Contains(ReportedWith(model, clip, "shotpair", 0.99f), kGunShot));
    EXPECT_FALSE(Contains(ReportedWith(capped, clip, "shotpair", 0.99f), kGunShot));
    EXPECT_TRUE(Contains(ReportedWith(model, clip, "shotpair"), kGunShot));
    EXPECT_TRUE(Contains(ReportedWith(capped, clip, "shotpair"), kGunShot));
}

// Shotguns in a room over a background that moves (babble, music): the
// blast's tail, read in 50 ms blocks, carries the room's noisy decay and
// the background under it, so a block may lie 3-5 dB over the one before;
// the shipped bound hears more of them than one of 3 dB. Doors, drops, balloon
// pops and a drum kit in a room are reported in as many clips either way.
TEST(ImpulsiveDetectors, GunShotBlastHearsShotgunsInARoom)
{
    synth::Rng rng(77);
    auto room = [&](const std::vector<float>& sound) {
        const double rt60 = rng.uniform(0.2, 0.8);
        const double wetDb = rng.uniform(-12.0, -4.0);
        return synth::reverberate(rng, sound, kRate, rt60, wetDb);
    };
    std::vector<std::vector<float>> shots;
    std::vector<std::vector<float>> lookalikes;
    for (int i = 0; i < 8; ++i) {
        const auto background = i % 2 == 0 ? synth::BackgroundKind::Babble : synth::BackgroundKind::Music;
        shots.push_back(
            OverBackground(rng, room(synth::gunShot(rng, kRate, synth::GunKind::Shotgun, 1 + i % 2)), background, 10.0));
        const auto quiet = synth::BackgroundKind::Quiet;
        lookalikes.push_back(OverBackground(rng, room(i % 2 == 0 ? synth::doorSlam(rng, kRate) : synth::heavyDrop(rng, kRate)),
                                            background, 20.0));
        lookalikes.push_back(OverBackground(rng, room(synth::balloonPop(rng, kRate)), quiet, 20.0));
    }
    lookalikes.push_back(OverBackground(rng, room(synth::drumKit(rng, kRate, 6.0, false)), synth::BackgroundKind::Quiet, 20.0));
    nlohmann::json model = SdkTest::ShippedModel();
    nlohmann::json strict = model;
    strict["detectors"]["GunShot"]["blast"]["maxBlockRiseDb"] = 3;
    const int heard = ClipsReportedAs(model, shots, "shotroom", kGunShot);
    EXPECT_GT(heard, ClipsReportedAs(strict, shots, "shotroom", kGunShot));
    EXPECT_EQ(ClipsReportedAs(model, lookalikes, "shotroom", kGunShot),
              ClipsReportedAs(strict, lookalikes, "shotroom", kGunShot));
}

// A stream that opens on the shot itself (a clip cut on it) is heard with
// "fromOpening", less often without it. One that opens on a hand drum's
// stroke is reported no more often than without it: the drum's next
// strokes come back at the first one's level, a shot's echoes do not.
TEST(ImpulsiveDetectors, GunShotBlastHearsAShotThatOpensTheStream)
{
    synth::Rng rng(91);
    const auto opening = [](std::vector<float> clip) {
        clip.erase(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(1.5 * kRate));
        return clip;
    };
    std::vector<std::vector<float>> shots;
    std::vector<std::vector<float>> drums;
    for (int i = 0; i < 6; ++i) {
        const auto background = i % 2 == 0 ? synth::BackgroundKind::Pink : synth::BackgroundKind::Babble;
        shots.push_back(opening(OverBackground(rng, synth::gunShot(rng, kRate, synth::GunKind::Shotgun, 1), background, 20.0)));
        drums.push_back(opening(OverBackground(rng, synth::handDrums(rng, kRate, 4.0), background, 20.0)));
    }
    nlohmann::json model = SdkTest::ShippedModel();
    ASSERT_TRUE(model["detectors"]["GunShot"]["blast"].contains("fromOpening"));
    nlohmann::json closed = model;
    closed["detectors"]["GunShot"]["blast"]["fromOpening"] = 0;
    EXPECT_GT(ClipsReportedAs(model, shots, "shotopen", kGunShot), ClipsReportedAs(closed, shots, "shotopen", kGunShot));
    EXPECT_EQ(ClipsReportedAs(model, drums, "shotopen", kGunShot), ClipsReportedAs(closed, drums, "shotopen", kGunShot));
    model["detectors"]["GunShot"]["blast"]["openMaxRepeats"] = -1;  // out of range
    EXPECT_TRUE(InitFails(model, "shotopen"));
}

// Sound files cut out of digital silence, opening on the shot. A shotgun's
// highs under its tail then sit near the digital floor, where flicker is no
// stroke coming back: such shots are heard more often with the shipped
// "openRepeatTopWithinDb" than without the bound. Hand drums, snares, knocks
// and heavy drops cut the same way are reported no more often.
TEST(ImpulsiveDetectors, GunShotBlastHearsShotgunsCutOutOfDigitalSilence)
{
    synth::Rng rng(1351);
    const auto cut = [&rng](const std::vector<float>& sound) {
        const auto level = static_cast<float>(std::pow(10.0, rng.uniform(-20.0, -1.0) / 20.0));
        return CutOutOfSilence(sound, level, 0.0, 1.5, 0.01f);
    };
    std::vector<std::vector<float>> shots;
    std::vector<std::vector<float>> alike;
    for (int i = 0; i < 24; ++i) {
        shots.push_back(cut(synth::gunShot(rng, kRate, synth::GunKind::Shotgun, 1)));
        const int kind = i % 4;
        alike.push_back(cut(kind == 0   ? synth::handDrums(rng, kRate, 3.0)
                            : kind == 1 ? synth::snareDrum(rng, kRate, 3.0)
                            : kind == 2 ? synth::knocks(rng, kRate)
                                        : synth::heavyDrop(rng, kRate)));
    }
    const nlohmann::json model = SdkTest::ShippedModel();
    ASSERT_TRUE(model["detectors"]["GunShot"]["blast"].contains("openRepeatTopWithinDb"));
    nlohmann::json before = model;
    before["detectors"]["GunShot"]["blast"]["openRepeatTopWithinDb"] = 120;
    EXPECT_GT(ClipsReportedAs(model, shots, "shotcut", kGunShot), ClipsReportedAs(before, shots, "shotcut", kGunShot));
    EXPECT_LE(ClipsReportedAs(model, alike, "shotcut", kGunShot), ClipsReportedAs(before, alike, "shotcut", kGunShot));
}

// Shotguns whose blast reads a little pitched over its first hops (the
// ground's low resonance under it, a background with some pitch of its own:
// 0.56-0.59 where traced, over traffic, rain, speech and music alike), some
// woken 50 ms before the shot, are heard more often with the shipped pitch
// bound than with 0.55. Doors, drops, snares and drums in a room, over the
// same backgrounds and woken alike, are reported no more often.
TEST(ImpulsiveDetectors, GunShotBlastHearsShotgunsWithSomePitch)
{
    synth::Rng rng(1800);
    const synth::BackgroundKind backgrounds[] = {synth::BackgroundKind::Traffic, synth::BackgroundKind::Rain,
                                                 synth::BackgroundKind::Speech, synth::BackgroundKind::Music};
    const auto woken = [](std::vector<float> clip) { return SilentUntilBeforeEvent(std::move(clip), 0.05); };
    std::vector<std::vector<float>> shots;
    std::vector<std::vector<float>> alike;
    for (int i = 0; i < 40; ++i) {
        const double snrDb = i % 2 == 0 ? 10.0 : 20.0;
        const std::vector<float> shot =
            OverBackground(rng, synth::gunShot(rng, kRate, synth::GunKind::Shotgun, 1), backgrounds[i % 4], snrDb);
        shots.push_back(i % 4 < 2 ? woken(shot) : shot);
    }
    for (int i = 0; i < 20; ++i) {
        const int kind = i % 5;
        const std::vector<float> sound = kind == 0   ? synth::doorSlam(rng, kRate)
                                         : kind == 1 ? synth::heavyDrop(rng, kRate)
                                         : kind == 2 ? synth::snareDrum(rng, kRate, 3.0)
                                         : kind == 3 ? synth::handDrums(rng, kRate, 3.0)
                                                     : synth::drumKit(rng, kRate, 4.0, false);
        const std::vector<float> look = OverBackground(
            rng, synth::reverberate(rng, sound, kRate, rng.uniform(0.3, 0.8), rng.uniform(-12.0, -4.0)), backgrounds[i % 4],
            20.0);
        alike.push_back(i % 4 < 2 ? woken(look) : look);
    }
    const nlohmann::json model = ShippedRulesAlone();
    nlohmann::json strict = model;
    strict["detectors"]["GunShot"]["blast"]["maxHarmonicity"] = 0.55;
    EXPECT_GT(ClipsReportedAs(model, shots, "shotpitch", kGunShot), ClipsReportedAs(strict, shots, "shotpitch", kGunShot));
    EXPECT_LE(ClipsReportedAs(model, alike, "shotpitch", kGunShot), ClipsReportedAs(strict, alike, "shotpitch", kGunShot));
}

// Shotguns and heavy machine guns whose low, long blast the block's trees
// read as no shot are heard through the block's "heavy" trees and not
// without them. Thunder, drum kits with music and heavy drops in a room,
// whose boom is as low, are taken for shots in no more clips with them.
TEST(ImpulsiveDetectors, GunShotHeavyTreesHearHeavyGuns)
{
    synth::Rng rng(71);
    auto room = [&](const std::vector<float>& sound) {
        return synth::reverberate(rng, sound, kRate, rng.uniform(0.3, 0.9), rng.uniform(-10.0, -4.0));
    };
    const synth::BackgroundKind backgrounds[] = {synth::BackgroundKind::Traffic, synth::BackgroundKind::Babble,
                                                 synth::BackgroundKind::Music, synth::BackgroundKind::Pink};
    const synth::GunKind kinds[] = {synth::GunKind::Shotgun, synth::GunKind::HeavyMachineGun,
                                    synth::GunKind::SlowHeavyMachineGun};
    std::vector<std::vector<float>> shots;
    std::vector<std::vector<float>> lookalikes;
    for (int i = 0; i < 12; ++i) {
        const synth::GunKind kind = kinds[i % 3];
        const int rounds = kind == synth::GunKind::Shotgun ? 1 : 8;
        shots.push_back(OverBackground(rng, synth::gunShot(rng, kRate, kind, rounds), backgrounds[i % 4], 10.0));
        const std::vector<float> alike = i % 3 == 0   ? synth::heavyDrop(rng, kRate)
                                         : i % 3 == 1 ? synth::thunder(rng, kRate, 3.0)
                                                      : synth::drumKit(rng, kRate, 4.0, true);
        lookalikes.push_back(OverBackground(rng, room(alike), backgrounds[(i + 1) % 4], 20.0));
    }
    const nlohmann::json model = SdkTest::ShippedModel();
    ASSERT_TRUE(model["detectors"]["GunShot"].contains("heavy"));
    nlohmann::json without = model;
    without["detectors"]["GunShot"].erase("heavy");
    EXPECT_GT(ClipsReportedAs(model, shots, "shotheavy", kGunShot), ClipsReportedAs(without, shots, "shotheavy", kGunShot));
    // A burst's rounds each close an observation the heavy trees read: one
    // burst is still one report.
    const std::vector<long> reports = GunShotReportsPerClip(model, shots, "shotheavy");
    EXPECT_LE(*std::max_element(reports.begin(), reports.end()), 1L);
    EXPECT_LE(ClipsReportedAs(model, lookalikes, "shotheavy", kGunShot),
              ClipsReportedAs(without, lookalikes, "shotheavy", kGunShot));
}

// Bounds that contradict each other make the data file unusable rather than
// switch a rule off: a blast's decay range upside down, a beat read over
// less than its own minimum span, a beat's tolerance so wide that the search
// between two hits of the fastest beat reaches the hits themselves. The
// same holds for a narrowband stream whose "narrowband" sub-block carries
// the rules.
TEST(ImpulsiveDetectors, ContradictoryBlastAndBeatBoundsFailInit)
{
    const nlohmann::json shipped = SdkTest::ShippedModel();
    ASSERT_FALSE(InitFails(shipped, "bounds-shipped"));
    ASSERT_FALSE(InitFails(shipped, "bounds-shipped", 8000));
    std::vector<std::pair<const char*, nlohmann::json>> damaged;
    for (const char* cls : {"GunShot", "GlassBreak"}) {
        nlohmann::json spans = shipped;
        spans["detectors"][cls]["beat"]["spanS"] = 2.0;
        spans["detectors"][cls]["beat"]["minSpanS"] = 3.0;
        damaged.emplace_back(cls, spans);
        nlohmann::json wide = shipped;
        wide["detectors"][cls]["beat"]["toleranceHops"] = 8.0;
        damaged.emplace_back(cls, wide);
    }
    nlohmann::json decay = shipped;
    decay["detectors"]["GunShot"]["blast"]["minDecayDbPerS"] = 80.0;
    damaged.emplace_back("GunShot", decay);
    for (const auto& [cls, model] : damaged) {
        EXPECT_TRUE(InitFails(model, "bounds-wide")) << cls;
        // The same sub-blocks moved into the class's "narrowband" block, read at 8000 Hz.
        nlohmann::json narrow = model;
        nlohmann::json& block = narrow["detectors"][cls];
        for (const char* key : {"beat", "blast"}) {
            if (block.contains(key)) {
                block["narrowband"][key] = block[key];
            }
        }
        EXPECT_TRUE(InitFails(narrow, "bounds-narrow", 8000)) << cls;
    }
}

TEST(ImpulsiveDetectors, EverydaySoundsCutOutOfSilenceAreNoneOfTheImpulsiveClasses)
{
    // Stored effects start on their first sample and end in digital silence:
    // nothing before the onset to measure against, and every band rises by
    // tens of dB at once. Drums, doors, clinks and calls cut that way must
    // still be none of the three classes.
    synth::Rng rng(36);
    int checked = 0;
    int reported = 0;
    std::string which;
    for (int copy = 0; copy < 12; ++copy) {
        reported += KindsReported(
            [](const synth::SoundKind& kind) {
                const std::string sub = kind.subLabel;
                return sub.size() >= 4 && sub.compare(sub.size() - 4, 4, "_cut") == 0;
            },
            [&](const synth::SoundKind& kind) {
                std::vector<float> clip = kind.make(rng, kRate, 6.0);
                for (float& x : clip) {
                    x *= 0.5f;
                }
                clip.resize(clip.size() + 2 * kRate, 0.0f);
                return clip;
            },
            {kGunShot, kGlassBreak, kDogBark}, checked, which);
    }
    EXPECT_GE(checked, 12);
    // One in eighteen: the precision target's allowance over 36 clips.
    EXPECT_LE(reported, 2) << which;
}

// Streams of 8000 Hz (many cameras send them) hold nothing above 4 kHz: the
// detectors read their narrowband trees and bounds there. The clip is made
// and played at that rate, as such a camera's stream would be.
constexpr std::uint32_t kNarrowRate = 8000;

std::vector<int> ReportedAt8k(const std::vector<float>& clip)
{
    return DetectorTest::Reported(clip, "impulsive8k", 0.5f, kNarrowRate);
}

std::vector<float> OverBackgroundAt8k(synth::Rng& rng, const std::vector<float>& event,
                                      synth::BackgroundKind kind, double snrDb)
{
    return DetectorTest::OverBackground(rng, event, kind, snrDb, 0.0, kNarrowRate);
}

TEST(ImpulsiveDetectorsAt8000Hz, ShotsAreReportedAsGunShotAndClapsAreNotBarksNorGlass)
{
    synth::Rng rng(38);
    for (synth::GunKind kind : {synth::GunKind::Pistol, synth::GunKind::Rifle}) {
        const std::vector<int> codes = ReportedAt8k(
            OverBackgroundAt8k(rng, synth::gunShot(rng, 8000.0, kind, 1), synth::BackgroundKind::Pink, 10.0));
        EXPECT_TRUE(Contains(codes, kGunShot)) << static_cast<int>(kind);
    }
    for (int take = 0; take < 2; ++take) {
        const std::vector<int> codes = ReportedAt8k(
            OverBackgroundAt8k(rng, synth::handClaps(rng, 8000.0, 6.0), synth::BackgroundKind::Quiet, 20.0));
        // Within 4 kHz a clap is as broad as a shot: what tells them apart
        // is lost with the top band, and is not asked of the narrowband trees.
        EXPECT_FALSE(Contains(codes, kDogBark)) << take;
        EXPECT_FALSE(Contains(codes, kGlassBreak)) << take;
    }
}

}  // namespace
