// The page: its inputs checked as the console runner checks them (by the
// plain module, on this thread) and kept in the address, the run in a Web
// Worker, the picture of the column (with axes and units) redrawn once a
// frame from the worker's latest state, and the band-onset log as it grows.
"use strict";
(() => {
  const $ = (id) => document.getElementById(id);
  // The inputs above the Model section, each under the name of the console
  // runner's option; the Model section's are the model keys', which the
  // module lists.
  const OPTIONS = ["threshold", "inconc", "outconc", "dc", "geometry", "refine", "timelimit"];
  // The address's parameters that are the page's own, not a run's.
  const PAGE_PARAMETERS = ["autostart", "steps"];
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
  let run = null;  // the run shown: its threshold, its changes to the model, the worker's latest state and the log
  let drawPending = false;
  let names = OPTIONS;  // every input, the Model section's once it is built
  let unknown = [];  // the address's parameters that are no input, refused until an input changes

  // No value of an input is longer; a text of a million characters, passed
  // on the module's stack, would overflow it and leave the page dead.
  const LONGEST_INPUT = 100;

  // An input's built-in text: an option's as the page opens with it, a
  // model key's its placeholder, the value it stands for when left empty.
  function builtIn(name) {
    const input = $(name);
    if (input.tagName === "SELECT") {
      return ([...input.options].find((option) => option.defaultSelected) || input.options[0]).value;
    }
    return input.placeholder || input.defaultValue;
  }

  // The inputs that differ from the built-in run, [name, text] each: what
  // the module is given and the address holds.
  function changedInputs() {
    return names.map((name) => [name, $(name).value]).filter(([name, text]) => {
      return text !== builtIn(name) && !(text === "" && $(name).placeholder);
    });
  }

  // How the console runner names an input in its messages: an option's with its dashes.
  function flag(name) {
    return OPTIONS.includes(name) && name !== "geometry" ? "--" + name : name;
  }

  function give(module, inputs) {
    module._quorvel_clear();
    for (const [name, text] of inputs) module.ccall("quorvel_input", null, ["string", "string"], [name, text]);
  }

  // Each refused input's reason, in the console runner's words, by name.
  function refusals(module) {
    const inputs = changedInputs();
    const why = new Map();
    for (const [name, text] of inputs) {
      if (text.length > LONGEST_INPUT) {
        why.set(name, `${flag(name)}: expected at most ${LONGEST_INPUT} characters, got ${text.length}`);
      }
    }
    if (why.size > 0) return why;
    give(module, inputs);
    for (const line of module.ccall("quorvel_refusals", "string", [], []).split("\n")) {
      const tab = line.indexOf("\t");
      if (tab > 0) why.set(line.slice(0, tab), line.slice(tab + 1));
    }
    return why;
  }

  // Shows every refusal beside its input and, above the buttons, the
  // address's parameters that are no input (and a refusal that names none,
  // should there be one); whether nothing is refused.
  function checkAll(module) {
    const why = refusals(module);
    for (const name of names) {
      const text = why.get(name) || "";
      $(name + "-error").textContent = text;
      $(name).setAttribute("aria-invalid", text ? "true" : "false");
      why.delete(name);
    }
    const elsewhere = [...why.values()];
    if (unknown.length > 0) {
      const shown = (name) => (name.length > LONGEST_INPUT ? name.slice(0, LONGEST_INPUT) + "…" : name);
      const named = unknown.map((name) => `'${shown(name)}'`);
      elsewhere.unshift(`the address names ${named.join(", ")}, which ` +
                        `${unknown.length === 1 ? "is no input" : "are no inputs"} of this page; changing an ` +
                        "input drops it from the address");
    }
    $("address-error").textContent = elsewhere.join("; ");
    // A refusal inside the folded Model section is shown by unfolding it.
    if (names.some((name) => $(name).getAttribute("aria-invalid") === "true" && !OPTIONS.includes(name))) {
      $("model").open = true;
    }
    return $("address-error").textContent === "" && !names.some((name) => $(name + "-error").textContent);
  }

  // The query of the inputs as they are typed, those that differ from the
  // built-in run, under the console runner's names.
  function query() {
    const inputs = new URLSearchParams(changedInputs());
    if (params.get("steps")) inputs.set("steps", params.get("steps"));
    return inputs;
  }

  function showAddress() {
    const text = query().toString();
    history.replaceState(null, "", location.pathname + (text ? "?" + text : ""));
  }

  function setTitle(state) {
    document.title = "Quorvel — " + run.threshold + " threshold" + (run.changed ? ", " + run.changed : "") + " — " +
                     state;
  }

  function setRunning(running) {
    $("start").disabled = running;
    $("stop").disabled = !running;
    for (const name of names) $(name).disabled = running;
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

  // The picture's frame: the concentrations above, the precipitate in a
  // strip of its own below (p grows far beyond a, b and c), a pixel column
  // per built-in cell of the dialog's length, each with axes, ticks and
  // units. The module draws any grid into those columns.
  const FRAME = {left: 72, width: 900, top: 12, height: 330, gap: 52, strip: 150, below: 52};

  // At most `parts` steps of 1, 2 or 5 times a power of ten between low and high.
  function ticks(low, high, parts) {
    const raw = (high - low) / parts;
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
    const values = [];
    for (let v = Math.ceil(low / step) * step; v <= high + step * 1e-9; v += step) {
      values.push(Math.abs(v) < step * 1e-9 ? 0 : v);
    }
    return values;
  }

  function tickText(value) { return Number(value.toPrecision(6)).toString(); }

  function drawPicture(module, colours, picture) {
    const canvas = $("plot");
    const width = module._quorvel_picture_width();
    const pixelMm = module._quorvel_pixel_mm();
    const context = canvas.getContext("2d");
    const f = FRAME;
    const stripTop = f.top + f.height + f.gap;
    context.fillStyle = "#fff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = colours.background;
    context.fillRect(f.left, f.top, width, f.height);
    context.fillRect(f.left, stripTop, width, f.strip);
    const gelpos = picture ? picture.gelPixel : 0;
    const mm = (i) => (i - gelpos) * pixelMm;
    const highest = (values) => values.reduce((m, v) => (Number.isFinite(v) && v > m ? v : m), 0);
    const most = picture ? Math.max(highest(picture.a), highest(picture.b), highest(picture.c)) : 0;
    const top = most > 0 ? 1.05 * most : 1;
    const pMost = picture ? highest(picture.p) : 0;
    const pTop = pMost > 0 ? 1.1 * pMost : 1;
    const axes = (frameTop, height, yTop, yLabel) => {
      context.strokeStyle = "#000";
      context.fillStyle = "#000";
      context.lineWidth = 1;
      context.font = "12px sans-serif";
      context.strokeRect(f.left - 0.5, frameTop - 0.5, width + 1, height + 1);
      context.textAlign = "center";
      context.textBaseline = "top";
      for (const x of ticks(mm(0), mm(width - 1), 10)) {
        const column = f.left + x / pixelMm + gelpos + 0.5;
        context.beginPath();
        context.moveTo(column, frameTop + height);
        context.lineTo(column, frameTop + height + 5);
        context.stroke();
        context.fillText(tickText(x), column, frameTop + height + 7);
      }
      context.fillText("position from the gel surface (mm)", f.left + width / 2, frameTop + height + 24);
      context.textAlign = "right";
      context.textBaseline = "middle";
      for (const y of ticks(0, yTop, 5)) {
        const row = frameTop + height - (y / yTop) * height + 0.5;
        context.beginPath();
        context.moveTo(f.left - 5, row);
        context.lineTo(f.left, row);
        context.stroke();
        context.fillText(tickText(y), f.left - 7, row);
      }
      context.save();
      context.translate(14, frameTop + height / 2);
      context.rotate(-Math.PI / 2);
      context.textAlign = "center";
      context.fillText(yLabel, 0, 0);
      context.restore();
    };
    axes(f.top, f.height, top, "concentration, in the unit of the electrolytes");
    axes(stripTop, f.strip, pTop, "precipitate p");
    if (!picture) return;
    const clip = (frameTop, height, draw) => {
      context.save();
      context.beginPath();
      context.rect(f.left, frameTop, width, height);
      context.clip();
      draw();
      context.restore();
    };
    const row = (v, frameTop, height, yTop) => {
      const y = frameTop + height - (v / yTop) * height;
      return Number.isFinite(y) ? Math.min(Math.max(y, frameTop - FAR_OUTSIDE), frameTop + FAR_OUTSIDE) : NaN;
    };
    const stroke = (colour, path) => {
      context.strokeStyle = colour;
      context.lineWidth = 1;
      context.beginPath();
      path();
      context.stroke();
    };
    const polyline = (values, colour) => stroke(colour, () => {
      let drawing = false;
      for (let i = 0; i < width; ++i) {
        const y = row(values[i], f.top, f.height, top);
        if (Number.isNaN(y)) {
          drawing = false;
        } else if (drawing) {
          context.lineTo(f.left + i + 0.5, y);
        } else {
          context.moveTo(f.left + i + 0.5, y);
          drawing = true;
        }
      }
    });
    clip(f.top, f.height, () => {
      polyline(picture.a, colours.outer);
      polyline(picture.b, colours.inner);
      polyline(picture.c, colours.intermediate);
      if (picture.theta <= top) {
        stroke(colours.threshold, () => {
          const y = row(picture.theta, f.top, f.height, top) + 0.5;
          context.moveTo(f.left, y);
          context.lineTo(f.left + width, y);
        });
      }
      stroke(colours.gel, () => {
        context.moveTo(f.left + gelpos + 0.5, f.top);
        context.lineTo(f.left + gelpos + 0.5, f.top + f.height);
      });
    });
    // Each cell's precipitate as a bar of its height, on the strip's own scale.
    clip(stripTop, f.strip, () => {
      stroke(colours.precipitate, () => {
        for (let i = 0; i < width; ++i) {
          if (!(picture.p[i] > 0)) continue;
          context.moveTo(f.left + i + 0.5, stripTop + f.strip);
          context.lineTo(f.left + i + 0.5, row(picture.p[i], stripTop, f.strip, pTop));
        }
      });
      stroke(colours.gel, () => {
        context.moveTo(f.left + gelpos + 0.5, stripTop);
        context.lineTo(f.left + gelpos + 0.5, stripTop + f.strip);
      });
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
        if (run.geometry === "disc") drawDish(module, colours, run.latest.picture);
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
      $("status").textContent = `finished: ${plural(lines, "line")} in the log, ${run.latest.elapsed} simulated ` +
                                `in ${message.seconds.toFixed(2)} s (${message.step} step)`;
      $("summary").textContent = (run.changed ? `the built-in model but ${run.changed}\n\n` : "") + message.summary;
    } else {
      $("status").textContent = message.why;
      $("summary").textContent = "none: " + message.why;
    }
    setTitle(message.state);
  }

  // The disc from above, as the console runner's --dish draws it: the
  // picture's column i (a built-in cell's width) spans the radii i - 1 to i
  // columns from the centre, each pixel shaded by the largest p of the
  // columns it covers, white at 0 to black at the largest, and the well's
  // edge in the gel surface's colour. The view reaches a little beyond the
  // farthest precipitate.
  function drawDish(module, colours, picture) {
    const canvas = $("dish");
    const context = canvas.getContext("2d");
    const side = canvas.width;
    const p = picture.p;
    const well = picture.gelPixel - 1;  // the well's radius in columns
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
        for (let i = from; i <= to; ++i) most = Math.max(most, p[i] || 0);  // NaN beyond the column's end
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
    const pixelMm = module._quorvel_pixel_mm();
    const mm = pixelMm * 2 * shown;  // the view's width
    const edge = (pixelMm * well).toFixed(1);
    $("dish-scale").textContent = `${mm.toFixed(1)} mm across; the well's edge (r = ${edge} mm) ` +
                                  `in the gel surface's colour; p from white (0) to black (${highest.toPrecision(3)})`;
  }

  function start(module, colours) {
    if (worker !== null) return;
    if (!checkAll(module)) {
      $("status").textContent = "not started: an input is refused, as told beside it";
      return;
    }
    const inputs = changedInputs();
    give(module, inputs);
    const changed = module.ccall("quorvel_changed", "string", [], []);
    run = {threshold: $("threshold").value, geometry: $("geometry").value, changed, log: "", latest: null};
    $("dish-view").hidden = run.geometry !== "disc";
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

  // The Model section: an input for each of the module's model keys, its
  // built-in value the placeholder, what it accepts beside it; a choice for
  // the keys whose values are words.
  function buildModel(module) {
    const keys = JSON.parse(module.ccall("quorvel_model_inputs", "string", [], []));
    const grid = $("model-inputs");
    for (const key of keys) {
      const label = document.createElement("label");
      label.htmlFor = key.name;
      label.textContent = key.name;
      let input;
      if (key.choices) {
        input = document.createElement("select");
        for (const choice of key.choices) {
          const option = document.createElement("option");
          option.value = option.textContent = choice;
          option.defaultSelected = choice === key.value;
          input.appendChild(option);
        }
      } else {
        input = document.createElement("input");
        input.placeholder = key.value;
        input.spellcheck = false;
        if (key.whole) input.inputMode = "numeric";
      }
      input.id = key.name;
      const help = document.createElement("span");
      const unit = document.createElement("span");
      unit.className = "unit";
      unit.textContent = key.accepted;
      const error = document.createElement("span");
      error.className = "error";
      error.id = key.name + "-error";
      help.append(unit, " ", error);
      grid.append(label, input, help);
    }
    return OPTIONS.concat(keys.map((key) => key.name));
  }

  // The address's inputs in place of the built-in ones. A choice the page
  // does not offer stays, to be refused in the console runner's words; a
  // parameter that is no input is refused until an input changes.
  function takeParameters() {
    for (const [name, value] of params) {
      if (PAGE_PARAMETERS.includes(name)) continue;
      if (!names.includes(name)) {
        if (!unknown.includes(name)) unknown.push(name);
        continue;
      }
      const input = $(name);
      if (input.tagName === "SELECT" && ![...input.options].some((option) => option.value === value)) {
        const option = document.createElement("option");
        option.value = option.textContent = value;
        input.appendChild(option);
      }
      input.value = value;
      if (!OPTIONS.includes(name)) $("model").open = true;
    }
  }

  // The address of the inputs with autostart=1: a link that runs what this page would.
  function copyLink() {
    const link = new URL(location.href);
    const inputs = query();
    inputs.set("autostart", "1");
    link.search = inputs.toString();
    const told = (how) => { $("link-told").textContent = how; };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(link.href).then(() => told("copied: " + link.href),
                                                    () => told("copy it from here: " + link.href));
    } else {
      told("copy it from here: " + link.href);
    }
  }

  checker.then((module) => {
    const colours = coloursOf(module);
    document.querySelectorAll(".legend [data-colour]").forEach((swatch) => {
      swatch.style.setProperty("--colour", colours[swatch.dataset.colour]);
    });
    drawPicture(module, colours, null);
    names = buildModel(module);
    takeParameters();
    const changed = () => {
      unknown = [];
      checkAll(module);
      showAddress();
      $("link-told").textContent = "";
    };
    for (const name of names) {
      $(name).addEventListener("input", changed);
      $(name).addEventListener("change", changed);
    }
    $("start").addEventListener("click", () => start(module, colours));
    $("start").disabled = false;
    $("stop").addEventListener("click", stop);
    $("save").addEventListener("click", save);
    $("copy-link").addEventListener("click", copyLink);
    if (params.get("autostart") === "1") {
      start(module, colours);
    } else {
      checkAll(module);
    }
  }, (error) => {
    $("status").textContent = "the page cannot run here: " + error.message;
  });
})();
