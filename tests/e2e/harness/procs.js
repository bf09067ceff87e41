// Reading the process tree from /proc (the harness and the benchmarks find the
// program under its WebDriver this way).
import fs from 'node:fs';

// The direct children of `pid`, over all its threads; none once it is gone.
export function childrenOf(pid) {
  const out = [];
  try {
    for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
      const text = fs.readFileSync(`/proc/${pid}/task/${tid}/children`, 'utf8').trim();
      if (text) out.push(...text.split(/\s+/).map(Number));
    }
  } catch { /* gone */ }
  return out;
}
