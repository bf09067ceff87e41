// The X pointer moved as a person moves the mouse (xdotool). WebDriver's pointer
// actions do not start the web view's native drag and drop; the real pointer does.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page point (CSS pixels from the viewport's top left) of an element: its
// centre, or `dx` pixels from its left edge and `dy` pixels from its top edge.
export async function pointOf(app, element, { dx, dy } = {}) {
  return app.driver.executeScript(`
    const r = arguments[0].getBoundingClientRect();
    return [Math.round(r.left + (arguments[1] ?? r.width / 2)), Math.round(r.top + (arguments[2] ?? r.height / 2))];`,
  element, dx ?? null, dy ?? null);
}

async function windowOrigin(app) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', await app.windowId()]);
  const m = /Position: (-?\d+),(-?\d+)/.exec(stdout);
  if (!m) throw new Error(`no window position in: ${stdout}`);
  return [Number(m[1]), Number(m[2])];
}

// Presses the left button at `from`, moves in small steps to `to` and releases
// there (both page points).
export async function dragWithPointer(app, from, to, { steps = 12, stepMs = 40 } = {}) {
  const [ox, oy] = await windowOrigin(app);
  const move = (x, y) => run('xdotool', ['mousemove', String(ox + Math.round(x)), String(oy + Math.round(y))]);
  await move(...from);
  await sleep(100);
  await run('xdotool', ['mousedown', '1']);
  try {
    for (let i = 1; i <= steps; i++) {
      await move(from[0] + ((to[0] - from[0]) * i) / steps, from[1] + ((to[1] - from[1]) * i) / steps);
      await sleep(stepMs);
    }
    await sleep(250);
  } finally {
    await run('xdotool', ['mouseup', '1']);
  }
}
