// Secrets Manager runs on moto; the fake answers only the faults a test arms.
export default {
  name: 'secretsmanager',
  hosts: [/^secretsmanager\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'json',
  jsonVersion: '1.1',
  targetPrefix: 'secretsmanager',
  moto: true,
  actions: {},
};
