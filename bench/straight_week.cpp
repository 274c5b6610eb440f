// The built-in 7-day run written the straightforward way, apart from the
// project's code: static arrays, one loop over the cells per step, the
// formulas as the model states them. It checks that the yardstick
// (tools/literal/literal_step.cpp, week_run literal) is as fast as a plain
// -O2 build of the formulas: time the two in turn.
//   build/native/bench/straight_week time|classic [LOG]

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int N = 1800;
double A[2][N], B[2][N], C[2][N], P[2][N];

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (std::strcmp(argv[1], "time") != 0 && std::strcmp(argv[1], "classic") != 0)) {
    std::fprintf(stderr, "usage: straight_week time|classic [LOG]\n");
    return 2;
  }
  const bool timeThreshold = std::strcmp(argv[1], "time") == 0;
  std::FILE* log = std::fopen(argc > 2 ? argv[2] : "straight_week.txt", "wb");
  if (log == nullptr) return 1;
  const double h = 0.0001, dt = 2.5, gel = 180.0, Dab = 1e-09 / (h * h), Dch = 1e-11 / (h * h);
  for (int g = 0; g < 2; ++g) {
    for (int i = 0; i < N; ++i) {
      A[g][i] = i < gel ? 0.34 : 0.0;
      B[g][i] = i < gel ? 0.0 : 0.036;
    }
  }
  int o = 0;
  long lines = 0;
  for (double t = 0.0;;) {
    const int n = 1 - o;
    double theta = 0.018;
    if (timeThreshold) {
      const double x = 0.06931 - 0.01215 * std::exp(t / 397949.0);
      theta = x < 0.02 ? 1000.0 : x;
    }
    A[n][0] = A[o][2], B[n][0] = B[o][2], C[n][0] = C[o][2], P[n][0] = P[o][2];
    A[n][N - 1] = A[o][N - 3], B[n][N - 1] = B[o][N - 3], C[n][N - 1] = C[o][N - 3], P[n][N - 1] = P[o][N - 3];
    for (int i = 1; i < N - 1; ++i) {
      const double a = A[o][i], b = B[o][i], c = C[o][i], p = P[o][i];
      A[n][i] = a + dt * (Dab * ((A[o][i + 1] - (a + a)) + A[o][i - 1]) - (a * a + a * a) * b);
      B[n][i] = b + dt * (Dab * ((B[o][i + 1] - (b + b)) + B[o][i - 1]) - (a * a) * b);
      double cn = c + dt * ((a * a) * b + Dch * ((C[o][i + 1] - (c + c)) + C[o][i - 1]));
      double amount = dt * (c * p + 0.01 * c * (c - theta > 0.0 ? 1.0 : 0.0));
      if (amount > cn) amount = cn;
      C[n][i] = cn - amount;
      P[n][i] = p + amount;
      if (amount != 0.0 && p == 0.0) {
        std::fprintf(log, "%f %f\n", h * (i - gel), t);
        ++lines;
      }
    }
    t = t + dt;
    if (t >= 604800.0) break;
    o = n;
  }
  std::fclose(log);
  std::printf("straight: %ld lines\n", lines);
  return 0;
}
