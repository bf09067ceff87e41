// The single sign-on portal: GetRoleCredentials, which turns a signed-in
// access token into a role's credentials.
// Seed: { tokens: { ACCESS_TOKEN: { expiresAt: MILLISECONDS } } }. A token that
// is unknown or expired is refused (UnauthorizedException). The credentials
// depend only on the account and the role, so that every caller with a valid
// token gets the same ones; they are kept in `issued` for the secrets checks.
import { AwsError } from '../protocols.js';
import { stableCredentials } from './sts.js';

export default {
  name: 'sso',
  hosts: [/^portal\.sso\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'rest-json',
  routes: [{ method: 'GET', path: '/federation/credentials', action: 'GetRoleCredentials', status: 200 }],
  initialState: () => ({ tokens: {}, issued: {}, calls: [] }),
  actions: {
    GetRoleCredentials(input, ctx) {
      const token = ctx.headers['x-amz-sso_bearer_token'];
      const { account_id: accountId, role_name: roleName } = input;
      ctx.state.calls.push({ accountId, roleName, token });
      const known = ctx.state.tokens[token];
      if (!known || known.expiresAt <= Date.now()) throw new AwsError('UnauthorizedException', 'Session token not found or invalid', { status: 401 });
      if (!accountId || !roleName) throw new AwsError('InvalidRequestException', 'account_id and role_name are required');
      const creds = stableCredentials('GetRoleCredentials', accountId, roleName);
      ctx.state.issued[creds.AccessKeyId] = { secretAccessKey: creds.SecretAccessKey, sessionToken: creds.SessionToken };
      return {
        roleCredentials: {
          accessKeyId: creds.AccessKeyId,
          secretAccessKey: creds.SecretAccessKey,
          sessionToken: creds.SessionToken,
          expiration: Date.now() + 3600 * 1000,
        },
      };
    },
  },
};
