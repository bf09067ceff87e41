// Where the time of an AWS request goes in the page: performance marks at its
// steps (the request handed to the shell, its answer back, the XML read, the
// rows built), set only while the page's global `__PELLMORAN_MARKS__` is
// true (the table benchmark sets it); otherwise nothing is recorded.

export const MARKS = {
  requestSent: 'aws:request-sent',
  answered: 'aws:answered',
  xmlStart: 'aws:xml-start',
  xmlEnd: 'aws:xml-end',
  rowsStart: 'aws:rows-start',
  rowsEnd: 'aws:rows-end'
} as const;

export function timing(): boolean {
  return (globalThis as { __PELLMORAN_MARKS__?: unknown }).__PELLMORAN_MARKS__ === true;
}

export function mark(name: (typeof MARKS)[keyof typeof MARKS]): void {
  if (timing()) performance.mark(name);
}
