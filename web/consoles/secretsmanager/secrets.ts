// The Secrets Manager console's requests and the forms a secret's value takes
// on its pages. Secret values stay in the page: nothing here logs them.
import {
  DescribeSecretCommand,
  GetSecretValueCommand,
  ListSecretsCommand,
  UpdateSecretCommand,
  type DescribeSecretCommandOutput,
  type SecretListEntry,
  type SecretsManagerClient
} from '@aws-sdk/client-secrets-manager';
import type { ListPage } from '$lib/console/list.svelte';
import { jsonTokens, layoutJson } from '$lib/format/jsonLayout';

export async function listSecrets(sm: SecretsManagerClient, token?: string): Promise<ListPage<SecretListEntry>> {
  const answer = await sm.send(new ListSecretsCommand({ MaxResults: 50, NextToken: token }));
  return { rows: answer.SecretList ?? [], next: answer.NextToken };
}

// Names a secret page's own segment cannot carry: the read-only page's route
// takes "details", and "." and ".." are read as steps of the path itself (the
// web view resolves them, encoded or not, and the secret's page becomes the
// list's or the start page's).
const NOT_A_SEGMENT = new Set(['details', '.', '..']);

/**
 * Where a listed secret opens: its page under its name, or for a name that
 * cannot stand as a segment, under its ARN, which names it as well (without
 * an ARN, the read-only page with the name in its query).
 */
export function secretHref(entry: SecretListEntry): string {
  const name = entry.Name ?? '';
  if (!NOT_A_SEGMENT.has(name)) return `/secretsmanager/${encodeURIComponent(name)}`;
  return entry.ARN ? `/secretsmanager/${encodeURIComponent(entry.ARN)}` : `/secretsmanager/details?id=${encodeURIComponent(name)}`;
}

/** The trail's name of a secret id: an ARN's last part, a name as it is. */
export function crumbName(id: string): string {
  const last = id.slice(id.lastIndexOf(':') + 1);
  return last === '' ? id : last;
}

/** The date alone, in the user's format, taken in UTC. */
export function utcDate(value: Date | undefined): string {
  return value instanceof Date ? value.toLocaleDateString(undefined, { timeZone: 'UTC' }) : '';
}

export function localDateTime(value: Date | undefined): string {
  return value instanceof Date ? value.toLocaleString() : '';
}

export async function describeSecret(sm: SecretsManagerClient, id: string): Promise<DescribeSecretCommandOutput> {
  return sm.send(new DescribeSecretCommand({ SecretId: id }));
}

/**
 * A secret's current value as the service holds it: text, bytes that are
 * UTF-8 text, or bytes that are not (shown as base64, never saved from here).
 */
export type StoredValue =
  | { kind: 'none' }
  | { kind: 'string'; text: string }
  | { kind: 'binary'; text: string }
  | { kind: 'bytes'; base64: string };

function base64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** Bytes read as UTF-8 text; a byte order mark stays, so the text gives the same bytes back. */
function utf8(bytes: Uint8Array): string | null {
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return null;
  }
}

export async function getSecretValue(sm: SecretsManagerClient, id: string): Promise<StoredValue> {
  const answer = await sm.send(new GetSecretValueCommand({ SecretId: id }));
  if (answer.SecretString !== undefined) return { kind: 'string', text: answer.SecretString };
  if (answer.SecretBinary !== undefined) {
    const text = utf8(answer.SecretBinary);
    return text === null ? { kind: 'bytes', base64: base64(answer.SecretBinary) } : { kind: 'binary', text };
  }
  return { kind: 'none' };
}

/** The value as stored, as text (base64 for bytes that are no text); null without a value. */
export function storedText(value: StoredValue): string | null {
  if (value.kind === 'none') return null;
  return value.kind === 'bytes' ? value.base64 : value.text;
}

/** The value as the editor shows it: JSON indented by 2 spaces, every value kept as written. */
export function editedText(value: StoredValue): string | null {
  const text = storedText(value);
  if (text === null || value.kind === 'bytes') return text;
  return layoutJson(text, 2) ?? text;
}

interface Line {
  text: string;
  /** "\r\n", "\n", "\r", or "" for the last line. */
  end: string;
}

function linesOf(text: string): Line[] {
  const lines: Line[] = [];
  const ends = /\r\n|\n|\r/g;
  let from = 0;
  for (let m = ends.exec(text); m !== null; m = ends.exec(text)) {
    lines.push({ text: text.slice(from, m.index), end: m[0] });
    from = m.index + m[0].length;
  }
  lines.push({ text: text.slice(from), end: '' });
  return lines;
}

/** The text as the editor holds it: every line end a "\n" (the editor joins its lines so). */
export function editorLines(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

/**
 * The edited text (its lines joined by "\n", as the editor gives them) with
 * the line ends of the text it was made from: the lines before and after the
 * edited part keep theirs, and the lines written in between end as most
 * lines of the original do ("\r\n" in a text of CRLF lines). Text that
 * never held another end than "\n" comes back as it is.
 */
export function withLineEndsOf(original: string, edited: string): string {
  const before = linesOf(original);
  const after = edited.split('\n');
  const counts = new Map<string, number>();
  for (const line of before) if (line.end !== '') counts.set(line.end, (counts.get(line.end) ?? 0) + 1);
  let usual = '\n';
  for (const [end, count] of counts) if (count > (counts.get(usual) ?? 0)) usual = end;

  let head = 0;
  while (head < before.length - 1 && head < after.length - 1 && before[head].text === after[head]) head++;
  let tail = 0;
  while (
    tail < before.length - head &&
    tail < after.length - head &&
    before[before.length - 1 - tail].text === after[after.length - 1 - tail]
  ) {
    tail++;
  }
  return after
    .map((line, i) => {
      if (i === after.length - 1) return line;
      if (i < head) return line + before[i].end;
      const fromEnd = after.length - 1 - i;
      if (fromEnd < tail) return line + before[before.length - 1 - fromEnd].end;
      return line + usual;
    })
    .join('');
}

/** What is saved from the edited text: JSON without any white space, other text as typed. */
export function savedText(text: string): string {
  return layoutJson(text, 0) ?? text;
}

export const BYTES_NOT_SAVED = 'This secret holds binary data that is not text. It is shown as base64 and cannot be saved here.';

/**
 * Saves the edited text as the secret's new value, in the form the secret
 * had: text as `SecretString`, a binary secret's text as `SecretBinary`, so
 * that a binary secret never turns into a text one. Bytes that are no text are
 * refused: their base64 form is not their value.
 */
export async function updateSecret(sm: SecretsManagerClient, id: string, value: StoredValue, text: string): Promise<void> {
  if (value.kind === 'bytes') throw new Error(BYTES_NOT_SAVED);
  if (value.kind === 'none') throw new Error('The secret has no value to save.');
  const sent = savedText(text);
  if (value.kind === 'binary') await sm.send(new UpdateSecretCommand({ SecretId: id, SecretBinary: new TextEncoder().encode(sent) }));
  else await sm.send(new UpdateSecretCommand({ SecretId: id, SecretString: sent }));
}

/**
 * The members of a flat JSON object (every member a text, number, boolean or
 * null) as key and shown text, in the order they are written; null for any
 * other text. Numbers show as written, null as the empty text.
 */
export function flatMembers(text: string): [string, string][] | null {
  const tokens = jsonTokens(text);
  if (tokens === null || tokens[0] !== '{') return null;
  const members: [string, string][] = [];
  let i = 1;
  while (tokens[i] !== '}') {
    const key = JSON.parse(tokens[i]) as string;
    const value = tokens[i + 2];
    if (value === '{' || value === '[') return null;
    members.push([key, value.startsWith('"') ? (JSON.parse(value) as string) : value === 'null' ? '' : value]);
    i += 3;
    if (tokens[i] === ',') i++;
  }
  return members;
}
