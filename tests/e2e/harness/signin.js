// The sign-in screen as a person uses it: pick a profile, Connect, answer the
// web view's prompt for an MFA code, and wait for the main view or an error.
import { By, until } from 'selenium-webdriver';

export const MAIN_VIEW = 'nav[aria-label="Services"]';

// Lookups retry through the moments when the page is (re)loading, in which the
// driver may answer an element query with an error of its own.
const find = (app, css, what, timeoutMs = 20000) => app.waitFor(async () => {
  const found = await app.driver.findElements(By.css(css));
  return found[0] ?? null;
}, { timeoutMs, what });

// The start page already holds the sign-in screen before the page's code has
// taken it over; its controls take input from then on (its tabs are enabled).
export async function waitForSignInScreen(app, timeoutMs = 20000) {
  await find(app, '[role="tablist"][aria-label="Login Method"] [role="tab"]:enabled', 'the sign-in screen', timeoutMs);
}

export async function selectProfile(app, name) {
  const option = await find(app, `#signin-profile option[value="${name}"]`, `the profile ${name} in the selector`, 10000);
  await option.click();
  const chosen = await app.driver.executeScript('return document.getElementById("signin-profile").value');
  if (chosen !== name) throw new Error(`the profile selector shows ${chosen}, not ${name}`);
}

// A command that reaches the page can stall in WebKitWebDriver when the page opens
// a prompt just as the command is sent: the driver looks for an open prompt, then
// hands the command to the web process, and a prompt opening between the two is
// not noticed; the command is answered only once the prompt is closed. The prompt
// commands never wait for the page and are served beside a pending command, so
// while a page command runs, this looks for a prompt too. Answers { value } or,
// when a prompt opened, { prompt: its text } (the command then settles later).
async function unlessPromptOpens(app, command) {
  const outcome = command.then((value) => ({ value }), (error) => ({ error }));
  for (;;) {
    const done = await Promise.race([outcome, new Promise((r) => setTimeout(r, 250, null))]);
    if (done) {
      if ('error' in done) throw done.error;
      return done;
    }
    try {
      return { prompt: await app.driver.switchTo().alert().getText() };
    } catch { /* no prompt open: the command is only slow */ }
  }
}

export async function connect(app) {
  const button = await app.driver.findElement(By.css('form button[type="submit"]'));
  await app.driver.wait(until.elementIsEnabled(button), 10000);
  // Connect may open the prompt for an MFA code while the click is being answered.
  await unlessPromptOpens(app, button.click());
}

// Waits for the web view's prompt; answers it (null cancels). Returns its message.
export async function answerPrompt(app, answer, timeoutMs = 15000) {
  await app.driver.wait(until.alertIsPresent(), timeoutMs);
  const alert = await app.driver.switchTo().alert();
  const text = await alert.getText();
  if (answer === null) {
    await alert.dismiss();
  } else {
    await alert.sendKeys(answer);
    await alert.accept();
  }
  return text;
}

export async function waitForMainView(app, timeoutMs = 20000) {
  await find(app, MAIN_VIEW, 'the main view', timeoutMs);
}

// The text of the sign-in screen's red error box, once there is one.
export async function waitForSignInError(app, timeoutMs = 20000) {
  const box = await app.driver.wait(until.elementLocated(By.css('form')), timeoutMs)
    .then(() => app.driver.wait(until.elementLocated(By.css('div[role="alert"]')), timeoutMs));
  return (await app.driver.executeScript('return arguments[0].textContent', box)).trim();
}

// What the sign-in screen does next: { kind: 'prompt', text } (the web view's prompt
// is open), { kind: 'error', text } (the red box) or { kind: 'main' } (signed in).
export async function nextSignInStep(app, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      const text = await app.driver.switchTo().alert().getText();
      return { kind: 'prompt', text };
    } catch { /* no prompt open */ }
    let seen;
    try {
      const looked = await unlessPromptOpens(app, app.driver.executeScript(`
        if (document.querySelector(arguments[0])) return { kind: 'main' };
        const box = document.querySelector('form') && document.querySelector('div[role="alert"]');
        return box ? { kind: 'error', text: box.textContent.trim() } : null;`, MAIN_VIEW));
      if ('prompt' in looked) return { kind: 'prompt', text: looked.prompt };
      seen = looked.value;
    } catch (e) {
      // The prompt opened between the two looks: the next round sees it.
      if (e.name !== 'UnexpectedAlertOpenError') throw e;
    }
    if (seen) return seen;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the sign-in screen showed neither a prompt, an error nor the main view');
}
