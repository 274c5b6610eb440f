#include "tools/fit/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/analysis/measured.h"

namespace quorvel::fit {
namespace {

// Bands of the built-in grid at these cells from the gel surface, with these onsets.
analysis::BandPattern Simulated(const std::vector<int>& cells, const std::vector<double>& onsets) {
  analysis::BandPattern pattern;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const int cell = kBuiltInGrid.gelStart + cells[i];
    pattern.bands.emplace_back(cell, cell, 1, onsets[i]);
  }
  return pattern;
}

Measurement Measured(const std::string& csv, double positionSd) {
  const Result<analysis::MeasuredFile> file = analysis::ParseMeasuredFile(csv);
  EXPECT_TRUE(file) << (file ? "" : file.Error());
  Measurement measurement;
  measurement.bands = file.Value().bands;
  measurement.timed = file.Value().timed;
  measurement.timeSd = 100.0;
  measurement.positionSd.assign(measurement.bands.size(), positionSd);
  return measurement;
}

TEST(Misfit, TheMeasuredBandsMeetTheSimulatedOnesPastTheGridsFront) {
  // Two bands two cells apart at the front, which no experiment resolves,
  // then the three that were measured, one of them a cell off.
  const analysis::BandPattern simulated = Simulated({4, 6, 20, 38, 56}, {500, 700, 2000, 4000, 6000});
  const Misfit misfit =
      MisfitOf(simulated, Measured("position_m,time_s\n0.002,2000\n0.0039,4100\n0.0056,6000\n", 1e-4), 86400.0);
  EXPECT_EQ(misfit.shift, 2u);
  ASSERT_EQ(misfit.residuals.size(), 3u);
  EXPECT_EQ(misfit.residuals[0].simulated, 3u);
  EXPECT_NEAR(misfit.residuals[1].position, -1.0, 1e-9);
  EXPECT_NEAR(*misfit.residuals[1].time, -1.0, 1e-9);
  EXPECT_NEAR(misfit.chi2, 2.0, 1e-9);
  EXPECT_EQ(misfit.terms, 6u);
}

TEST(Misfit, PositionsAloneHaveNoTimeTermsAndAMissingBandCostsMoreThanAnyBandOff) {
  const analysis::BandPattern simulated = Simulated({20, 38}, {2000, 4000});
  const Measurement measurement = Measured("position_m\n0.002\n0.0038\n0.0056\n", 2e-4);
  const Misfit misfit = MisfitOf(simulated, measurement, 86400.0);
  EXPECT_EQ(misfit.shift, 0u);
  EXPECT_EQ(misfit.terms, 3u);
  ASSERT_EQ(misfit.residuals.size(), 3u);
  EXPECT_FALSE(misfit.residuals[2].simulated);
  EXPECT_FALSE(misfit.residuals[2].time);
  // The column's last cell from the gel surface, over the band's sd.
  const double end = kBuiltInGrid.PositionOf(kBuiltInGrid.cells - 1);
  EXPECT_NEAR(misfit.residuals[2].position, (end - 0.0056) / 2e-4, 1e-6);
  // A third band anywhere in the column misfits less than none.
  for (const int cell : {39, 56, 500, 1600}) {
    EXPECT_LT(MisfitOf(Simulated({20, 38, cell}, {2000, 4000, 6000}), measurement, 86400.0).chi2, misfit.chi2) << cell;
  }
  EXPECT_GT(MisfitOf(analysis::BandPattern{}, measurement, 86400.0).chi2, misfit.chi2);
}

// A band of several cells is compared where its precipitate lies, not at
// its middle cell; without its final state, at the middle; and a fixed
// shift is the misfit of that correspondence, whichever misfits least.
TEST(Misfit, ABandsCentroidWhereTheFinalStateGivesItAndAFixedShift) {
  analysis::BandPattern simulated = Simulated({4, 20, 56}, {500, 2000, 6000});
  simulated.bands[1].last += 2;  // cells 20 to 22, its middle at 2.1 mm
  const Measurement measurement = Measured("position_m\n0.00205\n0.0056\n", 1e-4);
  EXPECT_NEAR(MisfitOf(simulated, measurement, 86400.0).residuals[0].position, 0.5, 1e-9);
  simulated.bands[1].centroid = 0.00215;
  const Misfit misfit = MisfitOf(simulated, measurement, 86400.0);
  EXPECT_EQ(misfit.shift, 1u);
  EXPECT_NEAR(misfit.residuals[0].position, 1.0, 1e-9);
  const Misfit fixed = MisfitAtShift(simulated, measurement, 86400.0, 0);
  EXPECT_EQ(fixed.shift, 0u);
  EXPECT_NEAR(fixed.residuals[0].position, (0.0004 - 0.00205) / 1e-4, 1e-9);
  EXPECT_GT(fixed.chi2, misfit.chi2);
}

TEST(VariedKeys, DefaultRangesAndScales) {
  const RunParameters base = BuiltInRun();
  const Result<std::vector<VariedKey>> varied =
      ParseVaried("nucleation,theta_time.drop,dc=5e-12:2e-11,theta_time.tau_s", base);
  ASSERT_TRUE(varied) << varied.Error();
  ASSERT_EQ(varied.Value().size(), 4u);
  const VariedKey& nucleation = varied.Value()[0];
  EXPECT_DOUBLE_EQ(nucleation.low, 0.0025);
  EXPECT_DOUBLE_EQ(nucleation.high, 0.04);
  EXPECT_TRUE(nucleation.logarithmic);
  EXPECT_NEAR(nucleation.At(0.5), 0.01, 1e-15);
  EXPECT_NEAR(nucleation.UnitOf(0.01), 0.5, 1e-12);
  const VariedKey& drop = varied.Value()[1];  // may be negative: linear, the base value ± 1
  EXPECT_FALSE(drop.logarithmic);
  EXPECT_DOUBLE_EQ(drop.low, base.thetaTime.drop - 1.0);
  EXPECT_DOUBLE_EQ(varied.Value()[2].high, 2e-11);
}

struct Refusal {
  const char* list;
  const char* error;
};

class RefusedVaried : public ::testing::TestWithParam<Refusal> {};

// The error begins with the words of the table; the model's checks go on in their own.
TEST_P(RefusedVaried, NameTheKeyAndTheReason) {
  const Result<std::vector<VariedKey>> varied = ParseVaried(GetParam().list, BuiltInRun());
  ASSERT_FALSE(varied);
  EXPECT_EQ(varied.Error().substr(0, std::string(GetParam().error).size()), GetParam().error) << varied.Error();
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RefusedVaried,
    ::testing::Values(
        Refusal{"", "--vary: expected model keys, KEY[=LOW:HIGH][,KEY...], got ''"},
        Refusal{"nucleation,colour", "--vary: unknown model key 'colour'"},
        Refusal{"growth=2:2", "--vary: growth: the range 2:2 is empty; give LOW below HIGH"},
        Refusal{"growth=3:1", "--vary: growth: the range 3:1 is empty; give LOW below HIGH"},
        Refusal{"growth=1", "--vary: growth: expected a range LOW:HIGH, got '1'"},
        Refusal{"growth=a:2", "--vary: growth: 'a' is not a number"},
        Refusal{"growth,growth", "--vary: growth is named twice"},
        Refusal{"cells", "--vary: cells is a whole number, which a fit cannot vary continuously"},
        Refusal{"timelimit_s", "--vary: timelimit_s is how long the experiment ran, not a constant to fit"},
        Refusal{"nucleation=-1:1",
                "--vary: the range's end nucleation: expected a rate coefficient, 0 or greater, got -1"},
        Refusal{"dc=1e-11:3e-9",
                "--vary: dc = 3e-09, an end of its range, fails the model's checks: dc: the diffusion number"}));

}  // namespace
}  // namespace quorvel::fit
