// The page's module under node: the inputs refused in the console runner's
// words, the built-in runs' logs and band summaries byte for byte those of
// the reference files, a changed model on a refined grid logged as the
// console runner logs it, and a run that leaves the valid range told as the
// console runner tells it.
//   node page_module_test.js MODULE.js DATA_FOLDER STEP
"use strict";
const assert = require("assert/strict");
const fs = require("fs");
const path = require("path");

const [modulePath, data, step] = process.argv.slice(2);
const DC_RULE = "a diffusion coefficient in m²/s, greater than 0 and at most 1.99e-9 (the step's diffusion number " +
                "Dc·dt/h² at most 0.4975, below the 1/2 where the step stops damping the two-cell mode)";
// The inputs given, and each refusal as "NAME\tWHY": an option alone, a
// model key alone, and the inputs together on the grid they make.
const REFUSALS = [
  [{threshold: "time"}, ""],
  [{threshold: "Classic"}, "threshold\t--threshold: expected 'time' or 'classic', got 'Classic'"],
  [{inconc: "0.036"}, ""],
  [{inconc: "abc"}, "inconc\t--inconc: expected a concentration greater than 0, got 'abc'"],
  [{inconc: ""}, "inconc\t--inconc: expected a concentration greater than 0, got ''"],
  [{outconc: "-1"}, "outconc\t--outconc: expected a concentration greater than 0, got '-1'"],
  [{outconc: "inf"}, "outconc\t--outconc: expected a concentration greater than 0, got 'inf'"],
  // Numbers as JSON writes them, as on the command line.
  [{outconc: "0x1"}, "outconc\t--outconc: expected a concentration greater than 0, got '0x1'"],
  [{outconc: ".34"}, "outconc\t--outconc: expected a concentration greater than 0, got '.34'"],
  [{outconc: " 0.34"}, "outconc\t--outconc: expected a concentration greater than 0, got ' 0.34'"],
  [{outconc: "3.4E-1"}, ""],
  [{dc: "1.99e-9"}, ""],
  [{dc: "2e-9"}, "dc\t--dc: expected " + DC_RULE + ", got '2e-9'"],
  [{timelimit: "0"},
   "timelimit\t--timelimit: expected a simulated time in seconds, greater than 0 and at most 1e9, got '0'"],
  [{timelimit: "10.5"}, "timelimit\t--timelimit: expected a multiple of 2.5, got '10.5'; the nearest are 10 and 12.5"],
  [{refine: "3"}, "refine\t--refine: expected 1, 2, 4 or 8, got '3'"],
  [{geometry: "ring"}, "geometry\tgeometry: expected 'column', 'disc' or 'sphere', got 'ring'"],
  [{reservoir: "full"}, "reservoir\treservoir: expected 'finite' or 'constant', got 'full'"],
  [{nucleation: "-1"}, "nucleation\tnucleation: expected a rate coefficient, 0 or greater, got -1"],
  [{"theta_time.tau_s": "x"},
   "theta_time.tau_s\ttheta_time.tau_s: expected a time in seconds, greater than 0, got 'x'"],
  [{cells: "1800.5"}, "cells\tcells: expected a whole number of cells, from 4 to 131072, got 1800.5"],
  [{refine: "2", timelimit_s: "5"}, "timelimit_s\ttimelimit_s: not an input of this page"],
  // Each option by its rule on the grid of the keys: a step of 3 s.
  [{time_step_s: "3", timelimit: "10"},
   "timelimit\t--timelimit: expected a multiple of 3, got '10'; the nearest are 9 and 12"],
  // The keys together, CheckModel's words, at the key they name.
  [{cells: "100"}, "cells\tcells: the column of 100 cells leaves fewer than 3 to the gel beside 180 reservoir_cells"],
  [{cells: "100", reservoir_cells: "90"}, ""],
  [{"theta_time.floor": "0.07"}, "theta_time.floor\ttheta_time.floor: 0.07 is not below theta_time.start 0.06931; " +
                                 "the threshold falls from its start to its floor"],
  [{cell_width_m: "1e-5"}, "da\tda: the diffusion number da·dt/h² is 25 on the grid of 1e-5 m and 2.5 s; it " +
                           "must be at most 0.4975, below the 1/2 where the step stops damping the two-cell mode"],
  // Both refused alone, each at its own input.
  [{inconc: "0", growth: "-2"}, "growth\tgrowth: expected a rate coefficient, 0 or greater, got -2\n" +
                                "inconc\t--inconc: expected a concentration greater than 0, got '0'"],
];
const RUNNING = 0, FINISHED = 1, LEFT_VALID_RANGE = 2;

function give(module, inputs) {
  module._quorvel_clear();
  for (const [name, text] of Object.entries(inputs)) {
    module.ccall("quorvel_input", null, ["string", "string"], [name, text]);
  }
}

function start(module, inputs) {
  give(module, inputs);
  return module.ccall("quorvel_start", "string", [], []);
}

// The module's picture: a, b, c and p of each pixel column, then θ, the time and the gel surface's column.
function pictureOf(module) {
  const width = module._quorvel_picture_width();
  const at = module._quorvel_picture() / 8;
  const heap = module.HEAPF64;
  const species = (k) => Array.from(heap.slice(at + k * width, at + (k + 1) * width));
  return {a: species(0), b: species(1), c: species(2), p: species(3), theta: heap[at + 4 * width],
          time: heap[at + 4 * width + 1], gelPixel: heap[at + 4 * width + 2]};
}

function runToTheEnd(module) {
  let state = RUNNING;
  while (state === RUNNING) state = module._quorvel_advance(960);
  return state;
}

require(path.resolve(modulePath))().then((module) => {
  const text = (pointer) => module.UTF8ToString(pointer);
  assert.equal(text(module._quorvel_step_name()), step);
  for (const [inputs, expected] of REFUSALS) {
    give(module, inputs);
    assert.equal(module.ccall("quorvel_refusals", "string", [], []), expected && expected + "\n",
                 JSON.stringify(inputs));
  }
  // Every number key of the model but the start parameters, refine among them, has its input, with its built-in value.
  const keys = JSON.parse(text(module._quorvel_model_inputs()));
  assert.deepEqual(keys.map((key) => key.name),
                   ["reservoir", "cells", "reservoir_cells", "cell_width_m", "time_step_s", "da", "db", "reaction",
                    "nucleation", "growth", "theta", "theta_time.start", "theta_time.drop", "theta_time.tau_s",
                    "theta_time.floor", "theta_time.above_floor"]);
  assert.deepEqual(keys.find((key) => key.name === "cells"),
                   {name: "cells", value: "1800", accepted: "a whole number of cells, from 4 to 131072", whole: true});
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
    const picture = pictureOf(module);
    assert.equal(picture.time, 604800);
    assert.equal(picture.gelPixel, 180);
    assert.equal(picture.theta, threshold === "classic" ? 0.018 : 1000);
    assert.equal(text(module._quorvel_changed()), "");
  }

  // A changed key on a grid refined twice: the console runner's log of the
  // same run, its time, its name as the console's titles give it, and the
  // picture of the first 90 mm, p the largest of each pixel's two cells.
  const refined = {threshold: "classic", nucleation: "0.02", refine: "2", timelimit: "3000"};
  assert.equal(start(module, refined), "");
  assert.equal(text(module._quorvel_changed()), "nucleation 0.02, grid refined 2 times");
  assert.equal(runToTheEnd(module), FINISHED, "refined");
  assert.equal(module._quorvel_time(), 3000);
  assert.equal(text(module._quorvel_log()),
               fs.readFileSync(path.join(data, "refined-nucleation-0.02-classic-3000s.log"), "latin1"));
  const picture = pictureOf(module);
  assert.equal(picture.gelPixel, 180);
  assert.equal(picture.time, 3000);
  // p is above 0 in the pixels of the cells the log names, of 0.05 mm from cell 360 at the gel surface, and
  // only there: a pixel whose one precipitated cell is its second (cells 393, 395 and 397) shows it too.
  const logged = text(module._quorvel_log()).trim().split("\n").map((line) => Number(line.split(" ")[0]));
  const pixels = new Set(logged.map((position) => Math.floor((Math.round(position / 5e-5) + 360) / 2)));
  assert.deepEqual(picture.p.flatMap((p, k) => (p > 0 ? [k] : [])), [...pixels].sort((j, k) => j - k),
                   "the pixels of p");
  assert.ok(picture.a.every(Number.isFinite) && picture.p.every(Number.isFinite));
  // A column of 400 cells ends within the picture, which shows nothing beyond it.
  assert.equal(start(module, {cells: "400", timelimit: "2.5"}), "");
  assert.equal(runToTheEnd(module), FINISHED);
  const short = pictureOf(module);
  assert.ok(Number.isFinite(short.b[399]) && Number.isNaN(short.b[400]) && Number.isNaN(short.p[899]));
  assert.equal(text(module._quorvel_changed()), "cells 400");

  // A disc: the console runner's log of the same run, byte for byte; a
  // geometry the model does not know is refused in its words.
  assert.equal(start(module, {threshold: "classic", timelimit: "7200", geometry: "disc"}), "");
  assert.equal(runToTheEnd(module), FINISHED, "disc");
  assert.equal(text(module._quorvel_log()), fs.readFileSync(path.join(data, "disc-classic-7200s.log"), "latin1"));
  assert.equal(start(module, {threshold: "time", geometry: "ring"}),
               "geometry: expected 'column', 'disc' or 'sphere', got 'ring'");
  assert.equal(start(module, {threshold: "classic", nucleation: "-1"}),
               "nucleation: expected a rate coefficient, 0 or greater, got -1");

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
