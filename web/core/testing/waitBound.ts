// Runs before each test file, after freshModules.ts: how long a `waitFor` or a
// `findBy...` of testing-library waits before it gives up. The bound is for what
// never comes. A wait for what comes on its own (an answer, a redraw, a module
// loaded on demand) ends as soon as it is there, so a passing test is no slower
// for it, and a busy machine does not fail one that is merely late. A test that
// waits for a timer of the program (a page that loads again a second after an
// action) does not wait at all: it moves a fake clock (`vi.useFakeTimers` with
// `vi.advanceTimersByTimeAsync`).
//
// The library stays loaded across the files of a worker; what a test changes
// with `configure` is undone after it (the cleanup of @testing-library/svelte).
import { configure } from '@testing-library/svelte';

configure({ asyncUtilTimeout: 10_000 });
