// The page's module under node: the inputs refused in the console runner's
// words, the built-in runs' logs and band summaries byte for byte those of
// the reference files, and a run that leaves the valid range told as the
// console runner tells it.
//   node page_module_test.js MODULE.js DATA_FOLDER STEP
"use strict";
const assert = require("assert/strict");
const fs = require("fs");
const path = require("path");

const [modulePath, data, step] = process.argv.slice(2);
const DC_RULE = "a diffusion coefficient in m²/s, greater than 0 and at most 1.99e-9 (the step's diffusion number " +
                "Dc·dt/h² at most 0.4975, below the 1/2 where the step stops damping the two-cell mode)";
const REFUSALS = [
  ["--threshold", "time", ""],
  ["--threshold", "Classic", "--threshold: expected 'time' or 'classic', got 'Classic'"],
  ["--inconc", "0.036", ""],
  ["--inconc", "abc", "--inconc: expected a concentration greater than 0, got 'abc'"],
  ["--inconc", "", "--inconc: expected a concentration greater than 0, got ''"],
  ["--outconc", "-1", "--outconc: expected a concentration greater than 0, got '-1'"],
  ["--outconc", "inf", "--outconc: expected a concentration greater than 0, got 'inf'"],
  // Numbers as JSON writes them, as on the command line.
  ["--outconc", "0x1", "--outconc: expected a concentration greater than 0, got '0x1'"],
  ["--outconc", ".34", "--outconc: expected a concentration greater than 0, got '.34'"],
  ["--outconc", " 0.34", "--outconc: expected a concentration greater than 0, got ' 0.34'"],
  ["--outconc", "3.4E-1", ""],
  ["--dc", "1.99e-9", ""],
  ["--dc", "2e-9", "--dc: expected " + DC_RULE + ", got '2e-9'"],
  ["--timelimit", "0", "--timelimit: expected a simulated time in seconds, greater than 0 and at most 1e9, got '0'"],
  ["--timelimit", "10.5", "--timelimit: expected a multiple of 2.5, got '10.5'; the nearest are 10 and 12.5"],
];
const RUNNING = 0, FINISHED = 1, LEFT_VALID_RANGE = 2;

function start(module, inputs) {
  return module.ccall("quorvel_start", "string", ["string", "string", "string", "string", "string", "string"],
                      [inputs.threshold, inputs.inconc ?? "0.036", inputs.outconc ?? "0.34", inputs.dc ?? "1e-11",
                       inputs.timelimit ?? "604800", inputs.geometry ?? ""]);
}

function runToTheEnd(module) {
  let state = RUNNING;
  while (state === RUNNING) state = module._quorvel_advance(960);
  return state;
}

require(path.resolve(modulePath))().then((module) => {
  const text = (pointer) => module.UTF8ToString(pointer);
  assert.equal(text(module._quorvel_step_name()), step);
  for (const [flag, input, expected] of REFUSALS) {
    assert.equal(module.ccall("quorvel_refusal", "string", ["string", "string"], [flag, input]), expected,
                 `${flag} ${input}`);
  }
  assert.equal(start(module, {threshold: "time", timelimit: "7.5"}), "");
  assert.equal(start(module, {threshold: "time", inconc: "x"}),
               "--inconc: expected a concentration greater than 0, got 'x'");

  for (const threshold of ["time", "classic"]) {
    assert.equal(start(module, {threshold}), "");
    assert.equal(runToTheEnd(module), FINISHED, threshold);
    assert.equal(module._quorvel_time(), 604800);
    assert.equal(text(module._quorvel_log()), fs.readFileSync(path.join(data, `reference-${threshold}.log`), "latin1"));
    assert.equal(text(module._quorvel_summary()),
                 fs.readFileSync(path.join(data, `reference-${threshold}.summary.txt`), "utf8"), threshold);
    // The picture is the last step's: its clock, the threshold's value then and the gel surface.
    const at = module._quorvel_picture() / 8;
    const cells = module._quorvel_cell_count();
    assert.equal(module.HEAPF64[at + 5 * cells + 1], 604800);
    assert.equal(module.HEAPF64[at + 5 * cells + 2], 180);
    assert.equal(module.HEAPF64[at + 4 * cells], threshold === "classic" ? 0.018 : 1000);
  }

  // A disc: the console runner's log of the same run, byte for byte; a
  // geometry the model does not know is refused in its words.
  assert.equal(start(module, {threshold: "classic", timelimit: "7200", geometry: "disc"}), "");
  assert.equal(runToTheEnd(module), FINISHED, "disc");
  assert.equal(text(module._quorvel_log()), fs.readFileSync(path.join(data, "disc-classic-7200s.log"), "latin1"));
  assert.equal(start(module, {threshold: "time", geometry: "ring"}),
               "geometry: expected 'column', 'disc' or 'sphere', got 'ring'");

  // OutConc 0.5 makes b negative in the reservoir within the first minute.
  assert.equal(start(module, {threshold: "classic", outconc: "0.5", timelimit: "3600"}), "");
  assert.equal(runToTheEnd(module), LEFT_VALID_RANGE);
  assert.equal(text(module._quorvel_end_text()),
               "the run left the model's valid range at 25 s of simulated time, b (the inner electrolyte) is " +
               "-2.18279e-13 in cell 171 (-0.000900 m); its results are not physical. It was stopped; the 0 lines " +
               "written until then are in the log below (Save the log keeps them)");
  console.log(`${step} step: all cases pass`);
}).catch((error) => {
  console.error("FAIL:", error.message);
  process.exit(1);
});
