// Small figures of a series of rounds: median, minimum and maximum, and the
// ratio of two series taken side by side.
export function summary(values) {
  const v = values.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!v.length) return null;
  const mid = v.length >> 1;
  const median = v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
  return { median, min: v[0], max: v[v.length - 1], n: v.length };
}

// "412 ms (min 398, max 455, n 10)"
export function describe(values, unit = 'ms', digits = 0) {
  const s = summary(values);
  if (!s) return 'no result';
  const f = (x) => x.toFixed(digits);
  return `${f(s.median)} ${unit} (min ${f(s.min)}, max ${f(s.max)}, n ${s.n})`;
}

// The ratio of the medians, and the median, minimum and maximum of the ratios
// round by round (each round's A and B were taken one after the other).
export function ratio(a, b) {
  const pairs = [];
  for (let i = 0; i < Math.min(a.length, b.length); i++) if (Number.isFinite(a[i]) && Number.isFinite(b[i]) && b[i] > 0) pairs.push(a[i] / b[i]);
  const s = summary(pairs);
  return s ? `${s.median.toFixed(2)}x (min ${s.min.toFixed(2)}, max ${s.max.toFixed(2)}, n ${s.n})` : 'no result';
}
