// One direction digit per stroke, from the stroke's median line (the centre line of the
// stroke in writing order, in a 1024 x 1024 box whose y axis points up).
//
// The digits follow the five classes of Chinese stroke order: 1 horizontal (written left
// to right, rising strokes included), 2 vertical (top to bottom), 3 left-falling (down
// and to the left), 4 dot or right-falling (down and to the right), 5 turning (a stroke
// that changes direction, hooks included). The stroke animation sweeps a stroke of digit 1
// from left to right and every other stroke from top to bottom, so the digit that
// matters most is 1 against the rest; the finer classes keep the data meaningful for
// other readers.
//
// How a median is mapped:
//   - the line is simplified (Ramer-Douglas-Peucker, tolerance 4% of the box) into its
//     main segments;
//   - when two successive segments of at least 20% of the stroke's length each turn by
//     more than 60 degrees, the stroke is turning: 5;
//   - otherwise the vector from the first to the last point decides, with y pointing
//     down: rightwards and at most half as steep as it is wide, or rising, gives 1;
//     mostly downwards (width at most 35% of the drop) gives 2; down and to the left
//     gives 3; down and to the right gives 4.

const SIMPLIFY_TOLERANCE = 40;
const SEGMENT_SHARE = 0.2;
const TURN_DEGREES = 60;

function distanceToLine(p, a, b) {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const len = Math.hypot(dx, dy);
  if (len === 0) return Math.hypot(p[0] - a[0], p[1] - a[1]);
  return Math.abs(dy * p[0] - dx * p[1] + b[0] * a[1] - b[1] * a[0]) / len;
}

function simplify(points) {
  if (points.length < 3) return points.slice();
  let worst = 0;
  let at = 0;
  for (let i = 1; i < points.length - 1; i++) {
    const d = distanceToLine(points[i], points[0], points[points.length - 1]);
    if (d > worst) { worst = d; at = i; }
  }
  if (worst <= SIMPLIFY_TOLERANCE) return [points[0], points[points.length - 1]];
  const left = simplify(points.slice(0, at + 1));
  const right = simplify(points.slice(at));
  return left.slice(0, -1).concat(right);
}

function angleBetween(u, v) {
  const dot = u[0] * v[0] + u[1] * v[1];
  const cos = dot / (Math.hypot(u[0], u[1]) * Math.hypot(v[0], v[1]));
  return (Math.acos(Math.max(-1, Math.min(1, cos))) * 180) / Math.PI;
}

export function strokeDigit(median) {
  // y down from here on
  const points = median.map(([x, y]) => [x, -y]);
  const simple = simplify(points);
  const segments = [];
  let total = 0;
  for (let i = 1; i < simple.length; i++) {
    const v = [simple[i][0] - simple[i - 1][0], simple[i][1] - simple[i - 1][1]];
    const len = Math.hypot(v[0], v[1]);
    total += len;
    segments.push({ v, len });
  }
  const major = segments.filter((s) => s.len >= SEGMENT_SHARE * total);
  for (let i = 1; i < major.length; i++) {
    if (angleBetween(major[i - 1].v, major[i].v) > TURN_DEGREES) return 5;
  }
  const first = points[0];
  const last = points[points.length - 1];
  const dx = last[0] - first[0];
  const dy = last[1] - first[1];
  if (dx > 0 && (dy <= 0 || dy <= 0.5 * dx)) return 1;
  if (Math.abs(dx) <= 0.35 * dy) return 2;
  if (dx < 0) return 3;
  return 4;
}

export function strokeDirections(medians) {
  return medians.map(strokeDigit).join('');
}
