// Secrets Manager: secrets holding a string or binary value, listed with
// MaxResults and NextToken, described, read and updated by name or ARN.
// Seed: { secrets: [{ Name, Description?, SecretString? | SecretBinary? (base64), LastAccessedDate? }] }.
// Each update adds a version; the state keeps them (`versions`) so a test can
// see what was written and in which form.
import crypto from 'node:crypto';
import { AwsError } from '../protocols.js';

const SUFFIX_CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
const suffix = () => Array.from(crypto.randomBytes(6), (b) => SUFFIX_CHARS[b % SUFFIX_CHARS.length]).join('');
const date = (v) => (v ? new Date(v) : undefined);
const notFound = () => new AwsError('ResourceNotFoundException', "Secrets Manager can't find the specified secret.");

function find(state, id) {
  const s = state.secrets.find((x) => x.Name === id || x.ARN === id || x.ARN.slice(0, -7) === id);
  if (!s) throw notFound();
  return s;
}

function entry(s) {
  return {
    ARN: s.ARN, Name: s.Name, Description: s.Description, CreatedDate: date(s.CreatedDate),
    LastChangedDate: date(s.LastChangedDate), LastAccessedDate: date(s.LastAccessedDate),
  };
}

function addVersion(s, value) {
  const version = { VersionId: crypto.randomUUID(), CreatedDate: new Date().toISOString(), ...value };
  for (const v of s.versions) v.current = false;
  s.versions.push({ ...version, current: true });
  delete s.SecretString;
  delete s.SecretBinary;
  Object.assign(s, value);
  s.VersionId = version.VersionId;
  s.LastChangedDate = version.CreatedDate;
}

function valueOf(input) {
  if (input.SecretString !== undefined && input.SecretBinary !== undefined) {
    throw new AwsError('InvalidParameterException', 'You can\'t specify both a binary secret value and a string secret value in the same secret.');
  }
  if (input.SecretString !== undefined) return { SecretString: input.SecretString };
  if (input.SecretBinary !== undefined) return { SecretBinary: input.SecretBinary };
  return null;
}

export default {
  name: 'secretsmanager',
  hosts: [/^secretsmanager\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'json',
  jsonVersion: '1.1',
  targetPrefix: 'secretsmanager',
  initialState: () => ({ secrets: [] }),
  seed(state, data) {
    for (const seeded of data.secrets ?? []) {
      const { SecretString, SecretBinary, ...rest } = seeded;
      const s = {
        ARN: `arn:aws:secretsmanager:us-east-1:123456789012:secret:${seeded.Name}-${suffix()}`,
        CreatedDate: new Date().toISOString(),
        ...rest,
        versions: [],
      };
      const value = SecretString !== undefined ? { SecretString } : SecretBinary !== undefined ? { SecretBinary } : null;
      if (value) addVersion(s, value);
      state.secrets.push(s);
    }
  },
  actions: {
    ListSecrets(input, ctx) {
      const size = input.MaxResults ?? 100;
      if (!Number.isInteger(size) || size < 1 || size > 100) throw new AwsError('InvalidParameterException', 'MaxResults must be between 1 and 100.');
      let start = 0;
      if (input.NextToken !== undefined) {
        const m = /^fake-next-(\d+)$/.exec(Buffer.from(String(input.NextToken), 'base64').toString('utf8'));
        if (!m) throw new AwsError('InvalidNextTokenException', 'The NextToken value is invalid.');
        start = Number(m[1]);
      }
      const rows = ctx.state.secrets.slice(start, start + size).map(entry);
      const more = start + size < ctx.state.secrets.length;
      return { SecretList: rows, ...(more ? { NextToken: Buffer.from(`fake-next-${start + size}`).toString('base64') } : {}) };
    },
    DescribeSecret(input, ctx) {
      const s = find(ctx.state, input.SecretId);
      return { ...entry(s), VersionIdsToStages: Object.fromEntries(s.versions.map((v) => [v.VersionId, v.current ? ['AWSCURRENT'] : []])) };
    },
    GetSecretValue(input, ctx) {
      const s = find(ctx.state, input.SecretId);
      if (s.SecretString === undefined && s.SecretBinary === undefined) {
        throw new AwsError('ResourceNotFoundException', "Secrets Manager can't find the specified secret value for staging label: AWSCURRENT");
      }
      const today = new Date();
      today.setUTCHours(0, 0, 0, 0);
      s.LastAccessedDate = today.toISOString();
      return {
        ARN: s.ARN, Name: s.Name, VersionId: s.VersionId, VersionStages: ['AWSCURRENT'], CreatedDate: date(s.LastChangedDate),
        ...(s.SecretString !== undefined ? { SecretString: s.SecretString } : { SecretBinary: s.SecretBinary }),
      };
    },
    UpdateSecret(input, ctx) {
      const s = find(ctx.state, input.SecretId);
      if (input.Description !== undefined) s.Description = input.Description;
      const value = valueOf(input);
      if (value) addVersion(s, value);
      return { ARN: s.ARN, Name: s.Name, ...(value ? { VersionId: s.VersionId } : {}) };
    },
  },
};
