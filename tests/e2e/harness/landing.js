// The main view once the landing after a sign-in is over.
import { MAIN_VIEW, waitForMainView } from './signin.js';

// Waits until the main view shows a route other than "/" that will stay: a landing
// on a console route that is not built yet loads the page afresh (which signs in
// again), so a page showing "Not Found" counts only once it was loaded at its own
// address. Answers the path.
export async function waitForLanding(app, timeoutMs = 20000) {
  await waitForMainView(app, timeoutMs);
  return app.waitFor(() => app.driver.executeScript(`
    if (!document.querySelector(arguments[0]) || location.pathname === '/') return null;
    const main = document.querySelector('main');
    const notFound = !!main && /404\\s*Not Found/.test(main.textContent);
    const loadedHere = performance.getEntriesByType('navigation')[0]?.name === location.href;
    return !notFound || loadedHere ? location.pathname : null;`, MAIN_VIEW), { timeoutMs, what: 'the landing after the sign-in' });
}
