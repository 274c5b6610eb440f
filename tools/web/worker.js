// The run, in a Web Worker: the page starts the worker from a blob of the
// module's JavaScript (QuorvelModule) followed by this script, posts it the
// inputs' texts once ([name, text] each, those that differ from the built-in
// run), and ends the run by terminating the worker. The run
// goes on without a pause; the page is told the state after every block of
// steps once a frame's time has passed since it was last told, and at the end.
"use strict";

// 96 steps of the built-in grid are 240 s of simulated time; on a grid
// refined R times, 240/R² s in R times the cells.
const STEPS_PER_CALL = 96;
const TELL_EVERY_MS = 16;
const STATES = ["running", "finished", "left the valid range", "the log failed"];

// The module's picture: a pixel column's a, b, c and p each, then θ, the
// time and the gel surface's column.
function picture(module) {
  const width = module._quorvel_picture_width();
  const at = module._quorvel_picture() / 8;
  const heap = module.HEAPF64;
  const species = (k) => heap.slice(at + k * width, at + (k + 1) * width);
  return {
    a: species(0), b: species(1), c: species(2), p: species(3), theta: heap[at + 4 * width],
    gelPixel: heap[at + 4 * width + 2],
  };
}

function tell(module, type, state, lines) {
  const time = module._quorvel_time();
  const message = {
    type, state: STATES[state], time, timelimit: module._quorvel_timelimit(),
    elapsed: module.UTF8ToString(module._quorvel_elapsed(time)), picture: picture(module),
  };
  const now = module._quorvel_log_lines();
  if (now !== lines) message.log = module.UTF8ToString(module._quorvel_log());
  postMessage(message);
  return now;
}

function run(module, inputs) {
  module._quorvel_clear();
  for (const [name, text] of inputs) module.ccall("quorvel_input", null, ["string", "string"], [name, text]);
  const why = module.ccall("quorvel_start", "string", [], []);
  if (why) {
    postMessage({type: "refused", why});
    return;
  }
  const started = performance.now();
  let lines = tell(module, "progress", 0, -1);
  let told = started;
  let state = 0;
  while (state === 0) {
    state = module._quorvel_advance(STEPS_PER_CALL);
    const now = performance.now();
    if (state === 0 && now - told >= TELL_EVERY_MS) {
      lines = tell(module, "progress", state, lines);
      told = now;
    }
  }
  const seconds = (performance.now() - started) / 1000;
  tell(module, "progress", state, lines);
  postMessage({
    type: "end", state: STATES[state], seconds, step: module.UTF8ToString(module._quorvel_step_name()),
    log: module.UTF8ToString(module._quorvel_log()),
    summary: state === 1 ? module.UTF8ToString(module._quorvel_summary()) : "",
    why: state === 1 ? "" : module.UTF8ToString(module._quorvel_end_text()),
  });
}

onmessage = (event) => {
  QuorvelModule().then((module) => run(module, event.data),
                       (error) => postMessage({type: "refused", why: "the module did not load: " + error}));
};
