// The single sign-on token service (SSO OIDC): CreateToken with the refresh
// grant, which the AWS tools use to renew an expired sign-in.
// Seed: { clients: { CLIENT_ID: CLIENT_SECRET }, refreshTokens: { REFRESH_TOKEN: CLIENT_ID } }.
// A new access token is valid for an hour at the portal (service "sso"); the
// refresh token stays valid and a new one is handed out with it.
import crypto from 'node:crypto';
import { AwsError } from '../protocols.js';

export default {
  name: 'oidc',
  hosts: [/^oidc\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'rest-json',
  routes: [{ method: 'POST', path: '/token', action: 'CreateToken', status: 200 }],
  initialState: () => ({ clients: {}, refreshTokens: {}, issued: [] }),
  actions: {
    CreateToken(input, ctx) {
      const { clientId, clientSecret, grantType, refreshToken } = input;
      if (grantType !== 'refresh_token') throw new AwsError('UnsupportedGrantTypeException', `grant type ${grantType} is not served here`);
      if (!clientId || ctx.state.clients[clientId] !== clientSecret) throw new AwsError('InvalidClientException', 'Invalid client', { status: 401 });
      if (ctx.state.refreshTokens[refreshToken] !== clientId) throw new AwsError('InvalidGrantException', 'Invalid refresh token provided');
      const accessToken = 'aoa' + crypto.randomBytes(48).toString('base64url');
      const nextRefresh = 'aor' + crypto.randomBytes(48).toString('base64url');
      ctx.state.refreshTokens[nextRefresh] = clientId;
      ctx.state.issued.push({ accessToken, refreshToken: nextRefresh });
      ctx.states.get('sso').tokens[accessToken] = { expiresAt: Date.now() + 3600 * 1000 };
      return { accessToken, tokenType: 'Bearer', expiresIn: 3600, refreshToken: nextRefresh };
    },
  },
};
