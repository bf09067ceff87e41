// Checks that no secret of a run (secret keys, session tokens) reached the
// program's standard output or error, or the proxy log.
import fs from 'node:fs';
import { stack } from './stack.js';

// Names the places where any of the secrets appears; the secrets themselves are
// never part of the message.
export function placesHoldingSecrets(program, secrets) {
  const places = [];
  const files = [['the program\'s output', program.logPath]];
  const s = stack();
  if (s) files.push(['the proxy log', s.proxyLog]);
  for (const [label, file] of files) {
    const text = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
    secrets.forEach((secret, i) => {
      if (secret && text.includes(secret)) places.push(`secret #${i + 1} in ${label}`);
    });
  }
  return places;
}
