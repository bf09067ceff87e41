// Step Functions runs on moto, whose executions never run; once a test seeds
// this module it runs on stepfunctions-local, which runs them, until a reset
// (routes.js). There the proxy sends the operations listed under `actions`
// here, which that emulator lacks or answers short, and every other to it:
// DescribeStateMachine: the emulator's record, with the definition as text
//   (the emulator answers it as an object) and the logging configuration
//   seeded for the state machine (level OFF without one).
// RedriveExecution: refused unless the emulator's execution has FAILED, TIMED_OUT
//   or ABORTED; a redrive is recorded, the emulator's execution is left as it is.
// Seed: { logging?: { [stateMachineArn]: LoggingConfiguration } }
// State: { runs, logging, redrives: [{ executionArn, redriveDate }] }
import { AwsError, exchange } from '../protocols.js';

const TARGET_PREFIX = 'AWSStepFunctions';
const REDRIVABLE = new Set(['FAILED', 'TIMED_OUT', 'ABORTED']);

// One call to the emulator, as the SDK would make it.
async function emulator(ctx, action, input) {
  const port = ctx.upstreams?.['stepfunctions-local'];
  if (!port) throw new AwsError('InternalFailure', 'fake AWS: no Step Functions emulator to complete', { status: 500, type: 'Receiver' });
  const res = await exchange(port, {
    headers: { 'content-type': 'application/x-amz-json-1.0', 'x-amz-target': `${TARGET_PREFIX}.${action}` },
    body: Buffer.from(JSON.stringify(input), 'utf8'),
  });
  const answer = JSON.parse(res.body.toString('utf8') || '{}');
  if (res.status !== 200) throw new AwsError(answer.__type ?? 'InternalFailure', answer.message ?? `emulator answered ${res.status}`, { status: res.status });
  return answer;
}

export default {
  name: 'states',
  hosts: [/^states\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'json',
  jsonVersion: '1.0',
  targetPrefix: TARGET_PREFIX,
  moto: true,
  claims: () => false,
  initialState: () => ({ runs: false, logging: {}, redrives: [] }),
  seed(state, data) {
    state.runs = true;
    Object.assign(state.logging, data.logging ?? {});
  },
  actions: {
    async DescribeStateMachine(input, ctx) {
      const record = await emulator(ctx, 'DescribeStateMachine', input);
      return {
        ...record,
        definition: typeof record.definition === 'string' ? record.definition : JSON.stringify(record.definition),
        loggingConfiguration: ctx.state.logging[record.stateMachineArn] ?? { level: 'OFF', includeExecutionData: false },
      };
    },
    async RedriveExecution(input, ctx) {
      const execution = await emulator(ctx, 'DescribeExecution', { executionArn: input.executionArn });
      if (!REDRIVABLE.has(execution.status)) {
        throw new AwsError('ExecutionNotRedrivable', `Execution is ${execution.status}: only a failed, timed out or aborted execution can be redriven`);
      }
      const redriveDate = new Date();
      ctx.state.redrives.push({ executionArn: input.executionArn, redriveDate: redriveDate.toISOString() });
      return { redriveDate };
    },
  },
};
