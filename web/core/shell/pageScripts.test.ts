// The scripts the shell puts into every page before the page's own code: the
// opener's link handling and the dialog's alert/confirm. They are read from
// the facilities' sources and run here against a fake bridge.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';

const sources = import.meta.glob<string>('/src/shell/plugins/*.cpp', { query: '?raw', import: 'default', eager: true });

function pageScript(file: string): string {
  const source = sources[`/src/shell/plugins/${file}`];
  if (!source) throw new Error(`no source ${file}`);
  const match = /R"JS\(([\s\S]*?)\)JS"/.exec(source);
  if (!match) throw new Error(`no page script in ${file}`);
  return match[1];
}

const openerScript = pageScript('opener.cpp');
const dialogScript = pageScript('dialog.cpp');

let shell: FakeShell;
let opened: string[];
let removeClickListeners: () => void;

beforeEach(() => {
  opened = [];
  shell = installFakeShell({
    'plugin:opener|open_url': ({ url }) => void opened.push(String(url)),
    'plugin:dialog|message': () => null,
    'plugin:dialog|confirm': ({ message }) => message === 'yes please'
  });
  // Each run adds a document listener; keep them from piling up across tests.
  const added: [string, EventListenerOrEventListenerObject][] = [];
  const original = document.addEventListener.bind(document);
  document.addEventListener = ((type: string, l: EventListenerOrEventListenerObject, o?: unknown) => {
    added.push([type, l]);
    original(type, l, o as boolean);
  }) as typeof document.addEventListener;
  new Function(openerScript)();
  document.addEventListener = original;
  removeClickListeners = () => added.forEach(([t, l]) => document.removeEventListener(t, l));
  document.body.innerHTML = '';
});

afterEach(() => {
  removeClickListeners();
  shell.uninstall();
});

function link(href: string, target?: string): HTMLAnchorElement {
  const a = document.createElement('a');
  a.href = href;
  if (target) a.target = target;
  const span = document.createElement('span');
  span.textContent = 'text';
  a.appendChild(span);
  document.body.appendChild(a);
  return a;
}

function click(el: Element, init: MouseEventInit = {}): MouseEvent {
  const e = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
  el.dispatchEvent(e);
  return e;
}

describe('the opener page script', () => {
  it.each([
    ['https://docs.aws.amazon.com/', '_blank', {}, true],
    ['http://example.com/', '_blank', {}, true],
    ['mailto:a@example.com', '_blank', {}, true],
    ['tel:+15550100', '_blank', {}, true],
    ['https://docs.aws.amazon.com/', undefined, { ctrlKey: true }, true],
    ['https://docs.aws.amazon.com/', undefined, { shiftKey: true }, true],
    ['https://docs.aws.amazon.com/', undefined, {}, false],
    ['https://docs.aws.amazon.com/', '_self', {}, false],
    ['file:///tmp/a.txt', '_blank', {}, false],
    ['javascript:void(0)', '_blank', {}, false],
    ['https://docs.aws.amazon.com/', '_blank', { metaKey: true }, false],
    ['https://docs.aws.amazon.com/', '_blank', { altKey: true }, false],
    ['https://docs.aws.amazon.com/', '_blank', { button: 1 }, false]
  ] as [string, string | undefined, MouseEventInit, boolean][])(
    '%s target=%s %o is taken over: %s',
    (href, target, init, taken) => {
      const a = link(href, target);
      const e = click(a.firstElementChild as Element, init);
      expect(e.defaultPrevented).toBe(taken);
      expect(opened).toEqual(taken ? [new URL(href).href] : []);
    }
  );

  it('leaves clicks that a page handler already cancelled', () => {
    const a = link('https://docs.aws.amazon.com/', '_blank');
    a.addEventListener('click', (e) => e.preventDefault());
    click(a);
    expect(opened).toEqual([]);
  });

  it('resolves relative links against the page', () => {
    const base = document.createElement('base');
    base.href = 'https://docs.aws.amazon.com/lambda/';
    document.head.appendChild(base);
    try {
      click(link('../cli/guide', '_blank'));
      expect(opened).toEqual(['https://docs.aws.amazon.com/cli/guide']);
    } finally {
      base.remove();
    }
  });
});

describe('the dialog page script', () => {
  let alertBefore: typeof window.alert;
  let confirmBefore: typeof window.confirm;
  let promptBefore: typeof window.prompt;
  beforeEach(() => {
    alertBefore = window.alert;
    confirmBefore = window.confirm;
    promptBefore = window.prompt;
    new Function(dialogScript)();
  });
  afterEach(() => {
    window.alert = alertBefore;
    window.confirm = confirmBefore;
    window.prompt = promptBefore;
  });

  it('makes confirm answer a promise of the native choice', async () => {
    const answer = window.confirm('yes please') as unknown;
    expect(answer).toBeInstanceOf(Promise);
    await expect(answer).resolves.toBe(true);
    await expect(window.confirm('no') as unknown as Promise<boolean>).resolves.toBe(false);
    expect(shell.callsOf('plugin:dialog|confirm')).toEqual([{ message: 'yes please' }, { message: 'no' }]);
  });

  it('makes alert show a native message and return at once', () => {
    expect(window.alert('Saved')).toBeUndefined();
    window.alert();
    expect(shell.callsOf('plugin:dialog|message')).toEqual([{ message: 'Saved' }, { message: '' }]);
  });

  it('leaves prompt alone', () => {
    expect(window.prompt).toBe(promptBefore);
  });
});
