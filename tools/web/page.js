// The page: its inputs checked as the console runner checks them (by the
// plain module, on this thread), the run in a Web Worker, the dialog's
// picture of the column redrawn once a frame from the worker's latest state,
// and the band-onset log as it grows.
"use strict";
(() => {
  const $ = (id) => document.getElementById(id);
  // Each input with the console runner's option, whose rules and words it takes.
  const FIELDS = [["threshold", "--threshold"], ["inconc", "--inconc"], ["outconc", "--outconc"], ["dc", "--dc"],
                  ["timelimit", "--timelimit"]];
  const LOG_NAME = "ccdata_temp_result.txt";
  // The smallest module with a SIMD128 instruction: (func (result v128) (i8x16.splat (i32.const 0))).
  const SIMD128_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6,
                                        0, 65, 0, 253, 15, 11]);
  // Far outside the picture, as the dialog moves rows that are too far away and NaNs.
  const FAR_OUTSIDE = 100000;

  const params = new URLSearchParams(location.search);
  const steps = params.get("steps") === "plain" || !WebAssembly.validate(SIMD128_PROBE) ? "plain" : "simd128";
  const scriptUrl = (...ids) => URL.createObjectURL(new Blob(ids.map((id) => $(id).textContent + "\n"),
                                                             {type: "text/javascript"}));
  const workerUrl = scriptUrl("module-" + steps, "worker-script");

  // The plain module on this thread, for the checks, the sizes and the colours.
  const checker = new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = scriptUrl("module-plain");
    script.onload = () => QuorvelModule().then(resolve, reject);
    script.onerror = () => reject(new Error("the module's script did not load"));
    document.head.appendChild(script);
  });

  let worker = null;
  let run = null;  // the run shown: its threshold, the worker's latest state and the log
  let drawPending = false;

  // No value of an input is longer; a text of a million characters, passed
  // on the module's stack, would overflow it and leave the page dead.
  const LONGEST_INPUT = 100;

  function refusal(module, [id, flag]) {
    const text = $(id).value;
    if (text.length > LONGEST_INPUT) return `${flag}: expected at most ${LONGEST_INPUT} characters, got ${text.length}`;
    return module.ccall("quorvel_refusal", "string", ["string", "string"], [flag, text]);
  }

  function showRefusal(id, why) {
    $(id + "-error").textContent = why;
    $(id).setAttribute("aria-invalid", why ? "true" : "false");
  }

  function checkAll(module) {
    let good = true;
    for (const field of FIELDS) {
      const why = refusal(module, field);
      showRefusal(field[0], why);
      good = good && !why;
    }
    return good;
  }

  function setTitle(state) {
    document.title = "Quorvel — " + run.threshold + " threshold — " + state;
  }

  function setRunning(running) {
    $("start").disabled = running;
    $("stop").disabled = !running;
    for (const [id] of FIELDS) $(id).disabled = running;
    $("save").disabled = running || run === null;
  }

  function plural(count, noun) {
    return count + " " + noun + (count === 1 ? "" : "s");
  }

  function lineCount(log) {
    return log.split("\n").length - 1;
  }

  // The dialog's colours, from the model's own table.
  function coloursOf(module) {
    const at = module._quorvel_colours();
    const names = ["outer", "inner", "intermediate", "precipitate", "threshold", "gel", "background"];
    const colours = {};
    names.forEach((name, k) => {
      const [r, g, b] = module.HEAPU8.subarray(at + 3 * k, at + 3 * k + 3);
      colours[name] = `rgb(${r}, ${g}, ${b})`;
    });
    return colours;
  }

  function drawPicture(module, colours, picture) {
    const canvas = $("plot");
    const width = module._quorvel_plotted_cells();
    const bottom = module._quorvel_plot_rows();
    const context = canvas.getContext("2d");
    context.fillStyle = colours.background;
    context.fillRect(0, 0, width, bottom);
    if (!picture) return;
    // bottom - round(ymult v), halves away from zero, as the dialog paints it.
    const row = (v) => {
      const scaled = picture.ymult * v;
      let y = bottom - Math.sign(scaled) * Math.round(Math.abs(scaled));
      if (Number.isNaN(y)) y = bottom + FAR_OUTSIDE;
      return Math.min(Math.max(y, -FAR_OUTSIDE), bottom + FAR_OUTSIDE) + 0.5;
    };
    const stroke = (colour, path) => {
      context.strokeStyle = colour;
      context.lineWidth = 1;
      context.beginPath();
      path();
      context.stroke();
    };
    const polyline = (values, colour) => stroke(colour, () => {
      context.moveTo(0.5, row(values[0]));
      for (let i = 1; i < width; ++i) context.lineTo(i + 0.5, row(values[i]));
    });
    polyline(picture.a, colours.outer);
    polyline(picture.b, colours.inner);
    polyline(picture.c, colours.intermediate);
    stroke(colours.precipitate, () => {
      for (let i = 1; i < width; ++i) {
        context.moveTo(i + 0.5, bottom);
        context.lineTo(i + 0.5, row(picture.p[i]));
      }
    });
    stroke(colours.threshold, () => {
      context.moveTo(0, row(picture.theta));
      context.lineTo(width, row(picture.theta));
    });
    const gel = Math.trunc(picture.gelpos) + 0.5;
    stroke(colours.gel, () => {
      context.moveTo(gel, 0);
      context.lineTo(gel, bottom);
    });
  }

  function showProgress(module, colours, message) {
    $("elapsed").textContent = message.elapsed;
    $("progress").value = message.time / message.timelimit;
    if (message.log !== undefined) {
      run.log = message.log;
      const log = $("log");
      log.textContent = run.log;
      log.scrollTop = log.scrollHeight;
    }
    run.latest = message;
    if (!drawPending) {
      drawPending = true;
      requestAnimationFrame(() => {
        drawPending = false;
        drawPicture(module, colours, run.latest.picture);
        if (run.geometry === "disc") drawDish(colours, run.latest.picture);
      });
    }
  }

  function end(message) {
    worker.terminate();
    worker = null;
    run.log = message.log;
    $("log").textContent = run.log;
    setRunning(false);
    const lines = lineCount(run.log);
    if (message.state === "finished") {
      $("status").textContent = `finished: ${plural(lines, "line")} in ${LOG_NAME}, ${run.latest.elapsed} simulated ` +
                                `in ${message.seconds.toFixed(2)} s (${message.step} step)`;
      $("summary").textContent = message.summary;
    } else {
      $("status").textContent = message.why;
      $("summary").textContent = "none: " + message.why;
    }
    setTitle(message.state);
  }

  // The disc from above, as the console runner's --dish draws it: cell i
  // spans the radii i - 1 to i cells from the centre, each pixel shaded by
  // the largest p of the cells it covers, white at 0 to black at the
  // largest, and the well's edge in the gel surface's colour. The view
  // reaches a little beyond the farthest precipitate.
  function drawDish(colours, picture) {
    const canvas = $("dish");
    const context = canvas.getContext("2d");
    const side = canvas.width;
    const p = picture.p;
    const well = Math.trunc(picture.gelpos) - 1;  // the well's radius in cells
    let highest = 0;
    let farthest = well + 1;
    for (let i = 1; i < p.length; ++i) {
      if (p[i] > highest) highest = p[i];
      if (p[i] > 0) farthest = i;
    }
    if (!(highest > 0)) highest = 1;
    const shown = Math.min(p.length - 1, 1.15 * farthest);  // cells, from the centre to the view's edge
    const pixel = 2 * shown / side;
    const image = context.createImageData(side, side);
    for (let y = 0; y < side; ++y) {
      for (let x = 0; x < side; ++x) {
        const r = Math.hypot((x + 0.5) * pixel - shown, (y + 0.5) * pixel - shown);
        const reach = pixel * Math.SQRT1_2;
        const from = Math.max(1, Math.floor(Math.max(0, r - reach)) + 1);
        const to = Math.min(p.length - 1, Math.floor(r + reach) + 1);
        let most = 0;
        for (let i = from; i <= to; ++i) most = Math.max(most, p[i]);
        const grey = 255 - Math.round(255 * Math.min(1, Math.max(0, most / highest)));
        const at = 4 * (y * side + x);
        image.data[at] = image.data[at + 1] = image.data[at + 2] = from > to ? 236 : grey;
        image.data[at + 3] = 255;
      }
    }
    context.putImageData(image, 0, 0);
    context.strokeStyle = colours.gel;
    context.beginPath();
    context.arc(side / 2, side / 2, well / pixel, 0, 2 * Math.PI);
    context.stroke();
    const mm = 0.1 * 2 * shown;  // the view's width: the built-in cells are 0.1 mm
    $("dish-scale").textContent = `${mm.toFixed(1)} mm across; the well's edge (r = ${(0.1 * well).toFixed(1)} mm) ` +
                                  `in the gel surface's colour; p from white (0) to black (${highest.toPrecision(3)})`;
  }

  function start(module, colours) {
    if (worker !== null) return;
    if (!checkAll(module)) {
      $("status").textContent = "not started: an input is refused, as told beside it";
      return;
    }
    const inputs = {};
    for (const [id] of FIELDS) inputs[id] = $(id).value;
    inputs.geometry = $("geometry").value;
    run = {threshold: inputs.threshold, geometry: inputs.geometry, log: "", latest: null};
    $("dish-view").hidden = inputs.geometry !== "disc";
    $("log").textContent = "";
    $("summary").textContent = "after the run";
    $("status").textContent = "running";
    setRunning(true);
    setTitle("running");
    worker = new Worker(workerUrl);
    worker.onmessage = (event) => {
      const message = event.data;
      if (message.type === "progress") showProgress(module, colours, message);
      if (message.type === "end") end(message);
      if (message.type === "refused") {
        worker.terminate();
        worker = null;
        setRunning(false);
        $("status").textContent = "not started: " + message.why;
        document.title = "Quorvel";
      }
    };
    worker.onerror = (event) => {
      worker.terminate();
      worker = null;
      setRunning(false);
      $("status").textContent = "the run failed: " + event.message;
      setTitle("failed");
    };
    worker.postMessage(inputs);
  }

  // Ends the run at once; the log holds the lines of the steps made until
  // the time shown.
  function stop() {
    if (worker === null) return;
    worker.terminate();
    worker = null;
    setRunning(false);
    const elapsed = run.latest ? run.latest.elapsed : "0 D 0 h 0 m 0 s";
    const lines = lineCount(run.log);
    $("status").textContent = `stopped at ${elapsed} of simulated time; the ${plural(lines, "line")} written ` +
                              `so far ${lines === 1 ? "is" : "are"} in the log below`;
    setTitle("stopped");
  }

  function save() {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([run.log], {type: "text/plain"}));
    link.download = LOG_NAME;
    link.click();
    URL.revokeObjectURL(link.href);
  }

  // The URL's inputs in place of the built-in ones; a threshold that is
  // neither kind stays, to be refused in its words.
  function takeParameters() {
    const geometry = params.get("geometry");
    if (geometry === "column" || geometry === "disc" || geometry === "sphere") $("geometry").value = geometry;
    for (const [id] of FIELDS) {
      const value = params.get(id);
      if (value === null) continue;
      const input = $(id);
      if (id === "threshold" && value !== "time" && value !== "classic") {
        const option = document.createElement("option");
        option.value = option.textContent = value;
        input.appendChild(option);
      }
      input.value = value;
    }
  }

  checker.then((module) => {
    const colours = coloursOf(module);
    document.querySelectorAll(".legend [data-colour]").forEach((swatch) => {
      swatch.style.setProperty("--colour", colours[swatch.dataset.colour]);
    });
    drawPicture(module, colours, null);
    takeParameters();
    for (const field of FIELDS) {
      $(field[0]).addEventListener("input", () => showRefusal(field[0], refusal(module, field)));
    }
    $("start").addEventListener("click", () => start(module, colours));
    $("start").disabled = false;
    $("stop").addEventListener("click", stop);
    $("save").addEventListener("click", save);
    if (params.get("autostart") === "1") {
      start(module, colours);
    } else {
      checkAll(module);
    }
  }, (error) => {
    $("status").textContent = "the page cannot run here: " + error.message;
  });
})();
