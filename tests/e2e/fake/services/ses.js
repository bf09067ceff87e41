// Classic SES (identities, configuration sets, templates) runs on moto; sending
// (SendEmail, SendRawEmail) and SES v2 on aws-ses-v2-local (harness/routes.js).
// The fake answers only the faults a test arms.
export default {
  name: 'ses',
  hosts: [/^email\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'query',
  xmlns: 'http://ses.amazonaws.com/doc/2010-12-01/',
  moto: true,
  actions: {},
};
