// Fitting of the phone panel and its edit grid. Plain ECMAScript 5: older web views and the
// program's own script engine run the same file.
function zomoGridStep(W, H) {
  return Math.max(12, Math.round(Math.min(W, H) / 20));
}

function zomoSnap(px, step) {
  return Math.round(px / step) * step;
}

function zomoFit(controls, W, H) {
  var out = [], i;
  for (i = 0; i < controls.length; i++) {
    var c = {}, src = controls[i];
    for (var key in src) if (Object.prototype.hasOwnProperty.call(src, key)) c[key] = src[key];
    out.push(c);
  }
  if (!out.length || !(W > 0) || !(H > 0)) return out;
  var F = [], B = [];
  for (i = 0; i < out.length; i++) (out[i].k === "f" ? F : B).push(out[i]);
  var S = zomoGridStep(W, H);
  var NX = Math.max(1, Math.floor(W / S)), NY = Math.max(1, Math.floor(H / S));
  var fRows = F.length ? Math.ceil(F.length / 16) : 0;
  var fCols = F.length ? Math.ceil(F.length / fRows) : 0;
  var previews = 0;
  for (i = 0; i < B.length; i++) if (B[i].k === "p") previews++;

  function span(c, cols) {
    return c.k === "p" ? { w: Math.min(3, cols), h: 2 } : { w: 1, h: 1 };
  }
  function pack(cols) {
    var taken = [], spots = [], rows = 0;
    function free(r, col, w, h) {
      if (col + w > cols) return false;
      for (var y = r; y < r + h; y++)
        for (var x = col; x < col + w; x++) if (taken[y] && taken[y][x]) return false;
      return true;
    }
    for (var n = 0; n < B.length; n++) {
      var sp = span(B[n], cols), placed = false;
      for (var r = 0; !placed; r++) {
        for (var col = 0; col < cols; col++) {
          if (!free(r, col, sp.w, sp.h)) continue;
          for (var y = r; y < r + sp.h; y++) {
            taken[y] = taken[y] || [];
            for (var x = col; x < col + sp.w; x++) taken[y][x] = true;
          }
          spots.push({ col: col, row: r, w: sp.w, h: sp.h });
          rows = Math.max(rows, r + sp.h);
          placed = true;
          break;
        }
        if (!placed && r > B.length * 2 + 4) { spots.push({ col: 0, row: r, w: sp.w, h: sp.h }); rows = r + sp.h; placed = true; }
      }
    }
    return { cols: cols, rows: rows, spots: spots };
  }
  function grid(bw, bh) {
    var area = B.length - previews + 6 * previews;
    var cols = Math.max(1, Math.round(Math.sqrt(area * bw / Math.max(1, bh))));
    if (previews) cols = Math.max(cols, Math.min(3, area));
    cols = Math.min(cols, Math.max(area, 1));
    return pack(cols);
  }
  function cellsOf(cols, rows, top, band) {
    var cw = Math.max(1, Math.floor(NX / cols)), ch = Math.max(1, Math.floor(band / rows));
    return { cw: cw, ch: ch, ox: Math.max(0, Math.floor((NX - cols * cw) / 2)),
             oy: top + Math.max(0, Math.floor((band - rows * ch) / 2)) };
  }
  function place(c, cells, col, row, w, h) {
    c.x = (cells.ox + col * cells.cw) * S / W;
    c.y = (cells.oy + row * cells.ch) * S / H;
    c.w = w * cells.cw * S / W;
    c.h = h * cells.ch * S / H;
  }

  var bandF = 0, bandB = 0;
  if (F.length && B.length) {
    var wF = 3 * fRows, wB = grid(W, H / 2).rows;
    bandF = Math.max(fRows, Math.min(NY - 1, Math.round(NY * wF / (wF + wB))));
    bandB = NY - bandF;
  } else if (F.length) {
    bandF = NY;
  } else {
    bandB = NY;
  }
  if (F.length) {
    var fc = cellsOf(fCols, fRows, 0, bandF);
    for (i = 0; i < F.length; i++) place(F[i], fc, i % fCols, Math.floor(i / fCols), 1, 1);
  }
  if (B.length) {
    var best = null, bestScore = -1;
    var last = Math.min(NX, 3 * B.length);
    for (var cols = previews ? 3 : 1; cols <= last; cols++) {
      var p = pack(cols);
      var cw = Math.floor(NX / cols), ch = Math.floor(bandB / Math.max(1, p.rows));
      if (cw < 1 || ch < 1) continue;
      var score = Math.min(cw * S, ch * S) * 100000 + cw * ch;
      if (score > bestScore) { bestScore = score; best = p; }
    }
    if (!best) best = grid(W, bandB * S);
    var bc = cellsOf(best.cols, best.rows, bandF, bandB);
    for (i = 0; i < B.length; i++) {
      var s = best.spots[i];
      place(B[i], bc, s.col, s.row, s.w, s.h);
    }
  }
  return out;
}

if (typeof module !== "undefined" && module) {
  module.exports = zomoFit;
  module.exports.zomoGridStep = zomoGridStep;
  module.exports.zomoSnap = zomoSnap;
}
