// STS with MFA, for the tests that seed it: AssumeRole,
// AssumeRoleWithWebIdentity, GetSessionToken and GetCallerIdentity. STS runs on
// moto (which checks no MFA code and grants every role); the fake answers
// instead once a test seeds its STS (roles, users, tokens), until reset, and
// the calls signed with keys it issued.
// Seed: { mfaCode, roles: { ROLE_ARN: { mfa: true, stable: true } }, users: { ACCESS_KEY_ID: { arn, mfaSerial } },
//   webIdentityTokens: { TOKEN: SUBJECT } }.
// A role that is not seeded cannot be assumed; a web identity token that is not
// seeded is refused. A caller that is not seeded is the user "e2e" of the fake's
// account. Issued keys are remembered so that GetCallerIdentity with them names
// the assumed role. A "stable" role, and every web identity role, issues the
// same credentials to the same caller each time (derived from the role and the
// caller's key or token), so that two programs resolving one profile can be
// compared.
import crypto from 'node:crypto';
import { AwsError } from '../protocols.js';

const ALNUM = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
const randomText = (n, alphabet = ALNUM) => Array.from(crypto.randomBytes(n), (b) => alphabet[b % alphabet.length]).join('');

export const DEFAULT_MFA_CODE = '123456';

function caller(ctx) {
  const s = ctx.state;
  const issued = s.issued[ctx.accessKeyId];
  if (issued) return issued;
  const user = s.users[ctx.accessKeyId];
  const arn = user?.arn ?? `arn:aws:iam::${ctx.account}:user/e2e`;
  return { arn, userId: user?.userId ?? 'AIDA' + randomText(17), mfaSerial: user?.mfaSerial };
}

function checkTokenCode(code) {
  if (!/^\d{6}$/.test(code)) {
    throw new AwsError('ValidationError', `1 validation error detected: Value '${code}' at 'tokenCode' failed to satisfy constraint: Member must satisfy regular expression pattern: [\\d]*`);
  }
}

function verifyMfa(ctx, input, expectedSerial) {
  const { SerialNumber: serial, TokenCode: code } = input;
  if (code === undefined) return false;
  checkTokenCode(code);
  if (!serial || (expectedSerial && serial !== expectedSerial)) {
    throw new AwsError('AccessDenied', 'MultiFactorAuthentication failed, unable to validate MFA code.  Please verify your MFA serial number is valid and associated with this user.', { status: 403 });
  }
  if (code !== ctx.state.mfaCode) {
    throw new AwsError('AccessDenied', 'MultiFactorAuthentication failed with invalid MFA one time pass code. ', { status: 403 });
  }
  return true;
}

// Key, secret and token that depend only on `parts`.
export function stableCredentials(...parts) {
  const bytes = (label, n) => {
    const out = [];
    for (let i = 0; out.length < n; i++) out.push(...crypto.createHmac('sha256', `fake-aws ${label} ${i}`).update(parts.join('\n')).digest());
    return Buffer.from(out.slice(0, n));
  };
  return {
    AccessKeyId: 'ASIA' + Array.from(bytes('key', 16), (b) => ALNUM[b % ALNUM.length]).join(''),
    SecretAccessKey: bytes('secret', 30).toString('base64'),
    SessionToken: 'FwoGZXIvYXdzE' + bytes('token', 96).toString('base64'),
  };
}

function issue(ctx, seconds, identity, stableParts) {
  const creds = {
    ...(stableParts ? stableCredentials(...stableParts) : {
      AccessKeyId: 'ASIA' + randomText(16),
      SecretAccessKey: crypto.randomBytes(30).toString('base64'),
      SessionToken: 'FwoGZXIvYXdzE' + crypto.randomBytes(96).toString('base64'),
    }),
    Expiration: new Date(Date.now() + seconds * 1000),
  };
  // The secrets are kept for the tests' own checks (fakeAdmin.state('sts')) that
  // they never show up in the program's output or the proxy log.
  ctx.state.issued[creds.AccessKeyId] = { ...identity, secretAccessKey: creds.SecretAccessKey, sessionToken: creds.SessionToken };
  return creds;
}

// The credentials and identity of a role assumed by a session.
function assumed(ctx, role, roleArn, sessionName, seconds, stableParts) {
  role.roleId ??= 'AROA' + randomText(17);
  const arn = `arn:aws:sts::${roleArn.split(':')[4]}:assumed-role/${roleArn.split('/').pop()}/${sessionName}`;
  const id = `${role.roleId}:${sessionName}`;
  return { Credentials: issue(ctx, seconds, { arn, userId: id }, stableParts), AssumedRoleUser: { AssumedRoleId: id, Arn: arn } };
}

// DurationSeconds, within its bounds (as STS refuses one outside them).
function duration(input, dflt, min, max) {
  const d = Number(input.DurationSeconds ?? dflt);
  if (Number.isInteger(d) && d >= min && d <= max) return d;
  throw new AwsError('ValidationError', `1 validation error detected: Value '${input.DurationSeconds}' at 'durationSeconds' failed to satisfy constraint: Member must have value between ${min} and ${max}`);
}

export default {
  name: 'sts',
  hosts: [/^sts\.amazonaws\.com$/, /^sts\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'query',
  xmlns: 'https://sts.amazonaws.com/doc/2011-06-15/',
  initialState: () => ({ mfaCode: DEFAULT_MFA_CODE, roles: {}, users: {}, issued: {}, webIdentityTokens: {} }),
  moto: true,
  claims: (action, input, { state }) => [state.roles, state.users, state.webIdentityTokens].some((m) => Object.keys(m).length > 0) || state.mfaCode !== DEFAULT_MFA_CODE,
  actions: {
    AssumeRole(input, ctx) {
      const { RoleArn: roleArn, RoleSessionName: sessionName } = input;
      for (const [v, name] of [[roleArn, 'roleArn'], [sessionName, 'roleSessionName']]) {
        if (!v) throw new AwsError('ValidationError', `1 validation error detected: Value null at '${name}' failed to satisfy constraint: Member must not be null`);
      }
      const who = caller(ctx);
      const role = ctx.state.roles[roleArn];
      const denied = () => new AwsError('AccessDenied', `User: ${who.arn} is not authorized to perform: sts:AssumeRole on resource: ${roleArn}`, { status: 403 });
      if (!role) throw denied();
      const withMfa = verifyMfa(ctx, input, role.mfaSerial);
      if (role.mfa && !withMfa) throw denied();
      const stable = role.stable ? ['AssumeRole', roleArn, ctx.accessKeyId ?? ''] : undefined;
      return assumed(ctx, role, roleArn, sessionName, duration(input, 3600, 900, 43200), stable);
    },
    // Unsigned: the token is the proof.
    AssumeRoleWithWebIdentity(input, ctx) {
      const { RoleArn: roleArn, RoleSessionName: sessionName, WebIdentityToken: token } = input;
      if (!roleArn || !sessionName || !token) throw new AwsError('ValidationError', '1 validation error detected: RoleArn, RoleSessionName and WebIdentityToken are required');
      const subject = ctx.state.webIdentityTokens[token];
      if (subject === undefined) throw new AwsError('InvalidIdentityToken', 'The web identity token that was passed could not be validated by AWS.');
      const role = ctx.state.roles[roleArn];
      if (!role) throw new AwsError('AccessDenied', `Not authorized to perform sts:AssumeRoleWithWebIdentity on ${roleArn}`, { status: 403 });
      return {
        ...assumed(ctx, role, roleArn, sessionName, duration(input, 3600, 900, 43200), ['AssumeRoleWithWebIdentity', roleArn, token]),
        SubjectFromWebIdentityToken: subject, Provider: 'fake-oidc-provider', Audience: 'sts.amazonaws.com',
      };
    },
    GetSessionToken(input, ctx) {
      const who = caller(ctx);
      verifyMfa(ctx, input, who.mfaSerial);
      const seconds = duration(input, 43200, 900, 129600);
      return { Credentials: issue(ctx, seconds, { arn: who.arn, userId: who.userId }) };
    },
    GetCallerIdentity(input, ctx) {
      const who = caller(ctx);
      return { UserId: who.userId, Account: who.arn.split(':')[4] || ctx.account, Arn: who.arn };
    },
  },
};
