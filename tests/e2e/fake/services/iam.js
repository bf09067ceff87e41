// IAM runs on moto; the fake completes two things moto does otherwise:
// - ListUsers, ListGroups and ListRoles page by MaxItems and Marker (moto
//   answers every entry at once): the fake asks moto for the whole list and
//   answers the page;
// - a new version of an AWS managed policy (arn:aws:iam::aws:policy/...) is
//   refused, as AWS refuses it (moto makes one).
import { AwsError, rawXml, xmlAt, xmlChildren } from '../protocols.js';

const LISTS = { ListUsers: 'Users', ListGroups: 'Groups', ListRoles: 'Roles' };
const AWS_MANAGED = 'arn:aws:iam::aws:policy/';

async function page(action, input, ctx) {
  const params = new URLSearchParams(ctx.body.toString('utf8'));
  params.delete('MaxItems');
  params.delete('Marker');
  const answer = await ctx.moto({ body: Buffer.from(params.toString()) });
  const text = answer.body.toString('utf8');
  if (answer.status !== 200) return { __response: answer };
  const all = xmlChildren(xmlAt(text, `${action}Response`, `${action}Result`, LISTS[action]) ?? '').map(([, member]) => member);
  const size = Number(input.MaxItems ?? 100);
  const from = input.Marker === undefined ? 0 : Number(input.Marker);
  if (!Number.isInteger(from) || from < 0 || from > all.length) throw new AwsError('ValidationError', 'Invalid Marker.');
  const truncated = from + size < all.length;
  return {
    [LISTS[action]]: rawXml(all.slice(from, from + size).join('')),
    IsTruncated: truncated,
    ...(truncated ? { Marker: String(from + size) } : {}),
  };
}

export default {
  name: 'iam',
  hosts: [/^iam\.amazonaws\.com$/, /^iam\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'query',
  xmlns: 'https://iam.amazonaws.com/doc/2010-05-08/',
  moto: true,
  claims: (action, input) => (action === 'CreatePolicyVersion' ? String(input.PolicyArn).startsWith(AWS_MANAGED) : input.MaxItems !== undefined || input.Marker !== undefined),
  actions: {
    ListUsers: (input, ctx) => page('ListUsers', input, ctx),
    ListGroups: (input, ctx) => page('ListGroups', input, ctx),
    ListRoles: (input, ctx) => page('ListRoles', input, ctx),
    CreatePolicyVersion(input, ctx) {
      throw new AwsError('AccessDenied', `User: arn:aws:iam::${ctx.account}:user/e2e is not authorized to perform: iam:CreatePolicyVersion on resource: policy ${input.PolicyArn} because no identity-based policy allows the iam:CreatePolicyVersion action`, { status: 403 });
    },
  },
};
