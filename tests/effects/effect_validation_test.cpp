// Broken firework templates: the scene loader names them at load time; a clone made from one
// anyway logs one line and stays idle.
#include <gtest/gtest.h>

#include "effects/bs.h"
#include "effects/rocket.h"
#include "effects/snarad.h"
#include "tests/effects/effect_fixture.h"

namespace game::test {
namespace {

// Checks the same effect rules on two paths. The first test builds a broken template as JSON with
// the small helpers here, loads it on top of the shared templates into a new world and looks for
// the rule in the loader's error. The fault tests bypass the loader, making templates in code or
// damaging spawned objects, then step frames and compare the whole log, so a message repeated
// every frame fails. Most wording is shared by both paths: the loader puts the object and
// component before it, the log the component type and object path.
fw::Json FuseChild(const std::string& name = "FIT") {
  // The fitil has to stay second in the list: one case takes components[1] to get a fuse without
  // its AudioSource.
  return {{"name", name},
          {"components",
           {{{"type", "AudioSource"}},
            {{"type", "fitil"},
             {"fit_fire", {{"$template", "FuseSparks"}}},
             {"fit_smoke", {{"$template", "FuseSmoke"}}}}}}};
}
// The type is written last, so it wins over a "type" among the fields. The fields come by value
// and the caller's object stays as it was.
fw::Json Component(const std::string& type, fw::Json fields = fw::Json::object()) {
  fields["type"] = type;
  return fields;
}
// A template named "Bad" on top of `base`, changing one component.
fw::Json Over(const std::string& base, const std::string& type, fw::Json fields) {
  // Everything not named in the fields comes from the base, so the changed field is what breaks
  // the template.
  return {{"name", "Bad"}, {"base", base}, {"components", {Component(type, std::move(fields))}}};
}

// A plain TEST without the effect fixture, so it registers the component types itself; the loader
// could not build the templates otherwise.
TEST(EffectValidationTest, LoaderNamesTheBrokenRule) {
  fw::RegisterEngineComponents();
  RegisterFlowComponents();
  RegisterEffectComponents();
  // Null takes away a single reference or clip, the empty array below a whole list.
  const fw::Json null = nullptr;
  const fw::Json none = fw::Json::array();
  const fw::Json item = Component("Pyrotechnics");
  // The expected error is "object ", then where, ": " and problem, for example: object 'Bad/FIT':
  // component 'fitil': field 'fit_fire': required.
  struct Case {
    fw::Json bad;
    std::string where;  // object and component
    std::string problem;
  };
  // Limits in the messages follow from the data. Battery has 4 charges, so snaradcount may be -1,
  // the value before any shot, up to 3; both 4 and -2 are tried, one step outside each end. A
  // mat_id of 2 is the third material, hence "at least 3 materials", while -1 is refused as an
  // index. BUG gets 3 clips where 4 are needed. The two BUG cases about the first child differ in
  // what would be lost with it: the fire in one, the fuse in the other.
  const Case cases[] = {
      // The fuse.
      {{{"name", "Bad"}, {"children", {FuseChild()}}},
       "'Bad/FIT': component 'fitil'",
       "the fuse's parent needs a Pyrotechnics"},
      {{{"name", "Bad"}, {"components", {item}}, {"children", {FuseChild("Fuse")}}},
       "'Bad/Fuse': component 'fitil'",
       "the fuse object must be named \"FIT\" (it is 'Fuse')"},
      {{{"name", "Bad"},
        {"base", "Fused"},
        {"children",
         {{{"name", "FIT"}, {"components", {Component("fitil", {{"fit_fire", null}})}}}}}},
       "'Bad/FIT': component 'fitil'",
       "field 'fit_fire': required"},
      {{{"name", "Bad"},
        {"base", "Fused"},
        {"children",
         {{{"name", "FIT"},
           {"components", {Component("fitil", {{"fit_smoke", {{"$template", "Scorch"}}}})}}}}}},
       "'Bad/FIT': component 'fitil'",
       "field 'fit_smoke': 'Scorch' has no ParticleSystem"},
      {{{"name", "Bad"},
        {"components", {item}},
        {"children", {{{"name", "FIT"}, {"components", {FuseChild()["components"][1]}}}}}},
       "'Bad/FIT': component 'fitil'",
       "needs an AudioSource on its own object"},
      {{{"name", "Bad"}, {"components", {Component("RAND_ANGLE")}}},
       "'Bad': component 'RAND_ANGLE'",
       "needs at least 1 child (the first child is kept level)"},
      // Rocket.
      {Over("Rocket", "rocket", {{"VzletSound", none}}), "'Bad': component 'rocket'",
       "field 'VzletSound': needs at least one clip"},
      {Over("Rocket", "rocket", {{"TreskSound", none}, {"BoomSound", none}}),
       "'Bad': component 'rocket'",
       "field 'BoomSound': needs at least one clip when 'TreskSound' is empty"},
      {Over("Rocket", "rocket", {{"fire", {{"$template", "Burst"}}}}), "'Bad': component 'rocket'",
       "field 'fire': 'Burst' needs a ParticleSystem on its first child"},
      {Over("Rocket", "rocket", {{"boom", null}}), "'Bad': component 'rocket'",
       "field 'boom': required"},
      {{{"name", "Bad"},
        {"components", {item, Component("rocket")}},
        {"children", {{{"name", "Sound"}, {"components", {Component("AudioSource")}}}}}},
       "'Bad': component 'rocket'",
       "needs a direct child named \"FIT\" carrying a fitil"},
      // Battery and shells.
      {Over("Battery", "bs", {{"Zaradi", none}}), "'Bad': component 'bs'",
       "field 'Zaradi': needs at least one entry"},
      {Over("Battery", "bs", {{"snaradcount", 4}}), "'Bad': component 'bs'",
       "field 'snaradcount': 4 lies outside -1 .. 3 (the charges of 'Zaradi')"},
      {Over("Battery", "bs", {{"snaradcount", -2}}), "'Bad': component 'bs'",
       "field 'snaradcount': -2 lies outside -1 .. 3"},
      {Over("Battery", "bs", {{"snarad", {{"$template", "Flash"}}}}), "'Bad': component 'bs'",
       "field 'snarad': 'Flash' has no snarad"},
      {Over("Battery", "bs", {{"TreskSound", none}}), "'Bad': component 'bs'",
       "field 'TreskSound': needs at least one clip"},
      {Over("Battery", "bs", {{"ShotSound", {"shot1", null}}}), "'Bad': component 'bs'",
       "field 'ShotSound': item 1: required"},
      {{{"name", "Bad"},
        {"children",
         {{{"name", "Shell"},
           {"components",
            {Component("ParticleSystem", {{"emitters", {fw::Json::object()}}}),
             Component("AudioSource"),
             Component("snarad", {{"smoke", {{"$template", "ShellSmoke"}}}})}}}}}},
       "'Bad/Shell': component 'snarad'",
       "a shell must be a direct child of an object with a bs"},
      // Ground effects.
      {{{"name", "Bad"},
        {"base", "Bengal"},
        {"components", {Component("MeshRenderer", {{"materials", {"stick", "burn"}}})}}},
       "'Bad': component 'BENGAL'",
       "needs a MeshRenderer with at least 3 materials on its own object"},
      {Over("Bengal", "BENGAL", {{"fire", null}}), "'Bad': component 'BENGAL'",
       "field 'fire': required"},
      {{{"name", "Bad"},
        {"components", {Component("AudioSource"), Component("CONFETI")}},
        {"children", {{{"name", "A"}}, {{"name", "B"}}}}},
       "'Bad': component 'CONFETI'",
       "needs a Pyrotechnics on its own object"},
      {Over("Confetti", "CONFETI", {{"zalp", null}}), "'Bad': component 'CONFETI'",
       "field 'zalp': required"},
      {Over("Candle", "RIMSV", {{"zalp", null}}), "'Bad': component 'RIMSV'",
       "field 'zalp': required"},
      {Over("SmokePot", "SMOKE", {{"sound", null}}), "'Bad': component 'SMOKE'",
       "field 'sound': required"},
      // Explosives and spinner.
      {Over("Dynamite", "DYNAMIT", {{"Expl", none}}), "'Bad': component 'DYNAMIT'",
       "field 'Expl': needs at least one clip"},
      {Over("Dynamite", "DYNAMIT", {{"boom_sled", null}}), "'Bad': component 'DYNAMIT'",
       "field 'boom_sled': required"},
      {Over("Firecracker", "korsar", {{"mat_id", 2}}), "'Bad': component 'korsar'",
       "needs a MeshRenderer with at least 3 materials on its own object"},
      {Over("Firecracker", "korsar", {{"mat_id", -1}}), "'Bad': component 'korsar'",
       "field 'mat_id': -1 is not a material index"},
      {Over("Firecracker", "korsar", {{"iskr_part", null}}), "'Bad': component 'korsar'",
       "field 'iskr_part': required"},
      {Over("Spinner", "BUG", {{"bugsound", {"spin1", "spin2", "bugboom"}}}),
       "'Bad': component 'BUG'", "field 'bugsound': needs at least 4 clips"},
      {{{"name", "Bad"},
        {"components", {item, Component("BUG", {{"fire", {{"$ref", "Wrapper/Fire"}}}})}},
        {"children",
         {{{"name", "Wrapper"},
           {"children",
            {{{"name", "Fire"},
              {"components",
               {Component("ParticleSystem", {{"emitters", {fw::Json::object()}}})}}}}}},
          FuseChild()}}},
       "'Bad': component 'BUG'",
       "field 'fire': must not lie under the first child, which is removed at spin-up"},
      {{{"name", "Bad"},
        {"components", {item, Component("BUG")}},
        {"children",
         {FuseChild(), {{"name", "Body"}, {"components", {Component("AudioSource")}}}}}},
       "'Bad': component 'BUG'",
       "the fuse \"FIT\" must not be the first child, which is removed at spin-up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad.dump());
    // Each case has its own world, because all of them use the name "Bad" and load the shared
    // templates again.
    fw::World world;
    // No audio device is given; the test only loads and never steps a frame.
    fw::InstallEngine(world, nullptr);
    // LoadTemplates adds the include of the shared templates, which is where bases such as
    // "Rocket" and "Battery" come from.
    const auto error = LoadTemplates(world, {{"templates", {c.bad}}});
    // Stops the test if the load succeeded, since the lines below read the error text.
    ASSERT_TRUE(error);
    // A search, not a comparison, so text may follow: the case for -2 leaves out the closing words
    // about 'Zaradi'. Checking the rule alone first shows whether the wording or the object's name
    // is off.
    EXPECT_NE(error->find(c.problem), std::string::npos) << *error;
    if (!c.where.empty()) {
      EXPECT_NE(error->find("object " + c.where + ": " + c.problem), std::string::npos) << *error;
    }
    EXPECT_EQ(world.FindTemplate("Bad"), nullptr) << "nothing of a failed load is kept";
  }
}

using EffectFaultTest = EffectTest;

// Each component type is put alone on an object without children, breaking at least one of its
// rules. Several rules may be broken at once: the bare fitil has a wrong name, no parent and no
// AudioSource, yet only one line is expected.
TEST_F(EffectFaultTest, CloneOfABrokenTemplateLogsOneLineAndStaysIdle) {
  struct Case {
    const char* type;
    std::string line;
  };
  const Case cases[] = {
      {"fitil", "fitil on Bare: the fuse object must be named \"FIT\" (it is 'Bare')"},
      {"RAND_ANGLE", "RAND_ANGLE on Bare: needs at least 1 child (the first child is kept level)"},
      {"rocket", "rocket on Bare: needs a direct child named \"FIT\" carrying a fitil"},
      {"bs", "bs on Bare: needs a direct child named \"FIT\" carrying a fitil"},
      {"snarad", "snarad on Bare: a shell must be a direct child of an object with a bs"},
      {"BENGAL", "BENGAL on Bare: needs a Pyrotechnics on its own object"},
      {"CONFETI", "CONFETI on Bare: needs a Pyrotechnics on its own object"},
      {"RIMSV", "RIMSV on Bare: needs a direct child named \"FIT\" carrying a fitil"},
      {"SMOKE", "SMOKE on Bare: needs a direct child named \"FIT\" carrying a fitil"},
      {"DYNAMIT", "DYNAMIT on Bare: needs a direct child named \"FIT\" carrying a fitil"},
      {"korsar", "korsar on Bare: needs a Pyrotechnics on its own object"},
      {"BUG", "BUG on Bare: needs a direct child named \"FIT\" carrying a fitil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A template made in code does not pass the scene loader, so the fault first shows in the
    // clone. Each case makes another "Bare" and clones it through this pointer, not by name.
    fw::GameObject* bare = world->CreateTemplate("Bare");
    bare->AddComponent(c.type);
    // Cleared before the clone is made, so that lines logged while cloning count as well.
    log->Clear();
    fw::GameObject* clone = world->Instantiate(*bare);
    Frames(30);
    // Compares the whole log after 30 frames: a second line, or the same one repeated, fails.
    EXPECT_EQ(log->lines(), (Lines{c.line}));
    // The tested component was added last, so it is at the back; the cast reaches idle(), which
    // the effect types share.
    const auto* effect = dynamic_cast<const EffectBehaviour*>(clone->components().back().get());
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->idle());
    EXPECT_EQ(clone->childCount(), 0u) << "no clones made";
    // The one root is the clone itself; an effect that went on working could have added others.
    EXPECT_EQ(world->roots().size(), 1u) << "nothing left in the scene";
    // The next case counts the roots again, so this clone must be gone by then.
    world->Destroy(clone);
    Frames(1);
  }
}

// Here the templates are sound and the damage comes after cloning, so the messages differ from
// those of a template broken from the start.
TEST_F(EffectFaultTest, LostFuseOrChargeIsReportedOnce) {
  fw::GameObject* firework = Spawn("Rocket");
  // Only this rocket's fuse is destroyed; the template keeps its own.
  world->Destroy(firework->FindChild("FIT"));
  log->Clear();
  Frames(30);
  EXPECT_EQ(log->lines(),
            (Lines{"rocket on Rocket: its fuse (child \"FIT\" with a fitil) is gone"}));
  // Losing the fuse must not count as the fuse having burnt down, which would launch the rocket.
  EXPECT_FALSE(firework->GetComponent<rocket>()->start);

  // A shell added by hand to a battery that has not fired: its charge index is still -1.
  fw::GameObject* battery = Spawn("Battery");
  // The battery was never lit, so the shell copies -1 as its charge.
  fw::GameObject* shell = world->Instantiate(Template("Shell"), battery, false);
  log->Clear();
  // The longest shell life is 1.5 s, or 96 frames, so the moment of the burst has passed after
  // 120. The shell itself lasts 256 frames and can still be read below.
  Frames(120);
  // The rocket without its fuse is still in the world, so this also shows that it stays silent
  // after its first line.
  EXPECT_EQ(
      log->lines(),
      (Lines{"snarad on Battery/Shell: charge -1 is not in the battery's Zaradi (4 charges)"}));
  // With no charge to burst into, the shell does not burst at all, and no smoke is left under the
  // battery.
  EXPECT_FALSE(shell->GetComponent<snarad>()->boom);
  EXPECT_TRUE(ChildrenNamed(battery, "ShellSmoke").empty());
}

}  // namespace
}  // namespace game::test
