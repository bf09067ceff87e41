// AWS SDK v3 clients for tests (seeding, self-test) that reach the emulators and
// the fake exactly as the program does: real host names, HTTPS through the proxy,
// the test CA trusted.
import fs from 'node:fs';
import { NodeHttpHandler } from '@smithy/node-http-handler';
import { HttpsProxyAgent } from 'https-proxy-agent';
import { requireStack } from './stack.js';

// Test credentials: the emulators and the fake do not check signatures.
export const TEST_CREDENTIALS = { accessKeyId: 'AKIAE2ETESTKEY000001', secretAccessKey: 'e2eSecretKeyNeverLogged0000000000000000' };

export function awsClient(ClientClass, { region = 'us-east-1', credentials = TEST_CREDENTIALS, ...rest } = {}) {
  const s = requireStack();
  const httpsAgent = new HttpsProxyAgent(s.proxyUrl, { ca: fs.readFileSync(s.caCert), keepAlive: false });
  return new ClientClass({
    region,
    credentials: { ...credentials },
    maxAttempts: 1,
    requestHandler: new NodeHttpHandler({ httpsAgent, connectionTimeout: 5000, requestTimeout: 20000 }),
    ...rest,
  });
}
