// The main view once the landing after a sign-in is over.
import { MAIN_VIEW, waitForMainView } from './signin.js';

// Waits until the main view shows a route other than "/". An address that no
// page serves renders the error page in place, so whatever the main view shows
// once the landing has navigated stays. Answers the path.
export async function waitForLanding(app, timeoutMs = 20000) {
  await waitForMainView(app, timeoutMs);
  return app.waitFor(() => app.driver.executeScript(`
    if (!document.querySelector(arguments[0]) || location.pathname === '/') return null;
    return location.pathname;`, MAIN_VIEW), { timeoutMs, what: 'the landing after the sign-in' });
}
