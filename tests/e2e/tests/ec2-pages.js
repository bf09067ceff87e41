// What the EC2 scenarios share: the states EC2 tells between a change and its
// end, which moto skips (an instance it stops or terminates, a volume or a
// snapshot it makes is in its final state at once), played by an edit fault of
// the proxy on moto's own answers.
import { proxyAdmin } from '../harness/stack.js';

// An instance's state as DescribeInstances tells it inside <instanceState>.
export const INSTANCE_STATE = {
  stopping: '<code>64</code><name>stopping</name>',
  'shutting-down': '<code>32</code><name>shutting-down</name>',
};

// Until proxyAdmin.clear() (which also ends the page's open connections: arm
// and clear while the page waits for nothing), moto's answers to `operation`
// tell `state` inside the first <stateTag> of each item whose <idTag> matches
// `ids` (a RegExp source: one id, 'id1|id2', or anyBut([...])). What the
// suite's own SDK reads meanwhile is edited the same way.
export async function ec2Tells(operation, { idTag, ids, stateTag, state }) {
  await proxyAdmin.fault({
    kind: 'edit', hostPattern: '^ec2\\.', operation,
    replace: [[`(<${idTag}>(?:${ids})</${idTag}>(?:(?!<${stateTag}>)[\\s\\S])*<${stateTag}>)[\\s\\S]*?(?=</${stateTag}>)`, `$1${state}`]],
  });
}

// Until proxyAdmin.clear(), moto's answers to `operation` carry `xml` in the
// item whose <idTag> is `id`: members EC2 tells and moto leaves out.
export async function ec2Adds(operation, { idTag, id, xml }) {
  await proxyAdmin.fault({ kind: 'edit', hostPattern: '^ec2\\.', operation, replace: [[`(<${idTag}>${id}</${idTag}>)`, `$1${xml}`]] });
}

// Any id but these.
export const anyBut = (ids) => (ids.length ? `(?!(?:${ids.join('|')})<)[^<]+` : '[^<]+');
