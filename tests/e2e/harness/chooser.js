// The system's file chooser (GTK's own dialog, "Open File") answered as a
// person does it with the keyboard: Ctrl+L opens its location field, the
// file's path is typed there and Return chooses it. There is no window manager
// under Xvfb: the dialog is found among the program's visible X windows by its
// name once it is mapped, and given the keyboard focus before any key.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const CHOOSER_TITLE = 'Open File';

// The program's visible X windows named as the chooser is.
async function chooserWindows(app) {
  try {
    // --all: the process's windows that bear the name (xdotool's default is either).
    const { stdout } = await run('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(app.pid), '--name', `^${CHOOSER_TITLE}$`]);
    return stdout.split(/\s+/).filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when it finds none
  }
}

// The window that has the keyboard focus.
async function focusedWindow() {
  try {
    return (await run('xdotool', ['getwindowfocus', '-f'])).stdout.trim();
  } catch {
    return '';
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs `start` (which opens the chooser: a click on Upload), then chooses `file`
// in the dialog and waits until it has closed. `file` is an absolute path to a
// file that exists (the location field completes names of the folder: one that
// exists is its own completion). `onShown` runs once the dialog is on screen,
// before any key. Answers the moment (`performance.now()`) the Return that
// chose the file was sent.
//
// The dialog opens in the program's working folder (the HOME's GTK settings
// say so, see home.js), where one Return on a typed path chooses the file. A
// Return GTK still passes over (it never has so far) is pressed again after
// five seconds, only while the dialog stays open and holds the focus: a key
// that came as it closed would go to the page.
export async function chooseFile(app, start, file, { onShown } = {}) {
  await app.windowId();
  const before = new Set(await chooserWindows(app));
  await start();
  const dialog = await app.waitFor(async () => (await chooserWindows(app)).find((id) => !before.has(id)),
    { what: 'the file chooser', timeoutMs: 30000 });
  await onShown?.();
  const open = async () => (await chooserWindows(app)).includes(dialog);
  try {
    await run('xdotool', ['windowfocus', '--sync', dialog]);
    // Keys reach GTK in the order they are sent: the field is open before the path arrives.
    await run('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
    await run('xdotool', ['type', '--clearmodifiers', '--delay', '4', file]);
    let sent;
    for (let attempt = 1; await open(); attempt++) {
      if (attempt > 3) throw new Error(`the file chooser stayed open after ${attempt - 1} presses of Return on ${file}`);
      const focus = await focusedWindow();
      if (focus !== dialog) throw new Error(`the file chooser (window ${dialog}) lost the keyboard focus to window ${focus || 'none'}`);
      sent = performance.now();
      await run('xdotool', ['key', '--clearmodifiers', 'Return']);
      for (let i = 0; i < 50 && (await open()); i++) await sleep(100);
    }
    return sent;
  } catch (e) {
    // Closed, so that the next test does not find this one's dialog on screen.
    if (await open()) {
      await run('xdotool', ['windowfocus', '--sync', dialog]).catch(() => undefined);
      await run('xdotool', ['key', '--clearmodifiers', 'Escape']).catch(() => undefined);
    }
    throw e;
  }
}

// Opens the chooser with `start` and closes it with Escape: nothing is chosen.
export async function cancelChooser(app, start) {
  await app.windowId();
  const before = new Set(await chooserWindows(app));
  await start();
  const dialog = await app.waitFor(async () => (await chooserWindows(app)).find((id) => !before.has(id)),
    { what: 'the file chooser', timeoutMs: 30000 });
  await run('xdotool', ['windowfocus', '--sync', dialog]);
  await run('xdotool', ['key', '--clearmodifiers', 'Escape']);
  await app.waitFor(async () => !(await chooserWindows(app)).includes(dialog), { what: 'the file chooser to close', timeoutMs: 30000 });
}
