// CloudWatch Logs runs on moto; the fake keeps what moto lacks: the fields of
// a log group (the three a group with events has, asked of moto's events) and
// saved Logs Insights query definitions.
// Seed: { queryDefinitions?: [{ name, queryString, logGroupNames }] }
import { AwsError } from '../protocols.js';

const TARGET = 'Logs_20140328';

export default {
  name: 'logs',
  hosts: [/^logs\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'json',
  jsonVersion: '1.1',
  targetPrefix: TARGET,
  moto: true,
  initialState: () => ({ queryDefinitions: [], nextId: 1 }),
  seed(state, data) {
    for (const q of data.queryDefinitions ?? []) state.queryDefinitions.push({ queryDefinitionId: `def-${state.nextId++}`, ...q });
  },
  actions: {
    DescribeQueryDefinitions(_input, ctx) {
      return { queryDefinitions: ctx.state.queryDefinitions };
    },
    PutQueryDefinition(input, ctx) {
      const def = { queryDefinitionId: `def-${ctx.state.nextId++}`, name: input.name, queryString: input.queryString, logGroupNames: input.logGroupNames ?? [] };
      ctx.state.queryDefinitions.push(def);
      return { queryDefinitionId: def.queryDefinitionId };
    },
    async GetLogGroupFields(input, ctx) {
      const body = Buffer.from(JSON.stringify({ logGroupName: input.logGroupName, limit: 1 }));
      const answer = await ctx.moto({ headers: { ...ctx.headers, 'x-amz-target': `${TARGET}.FilterLogEvents` }, body });
      if (answer.status !== 200) throw new AwsError('ResourceNotFoundException', 'The specified log group does not exist.');
      const hasEvents = (JSON.parse(answer.body.toString('utf8')).events ?? []).length > 0;
      return { logGroupFields: hasEvents ? [{ name: '@timestamp', percent: 100 }, { name: '@message', percent: 100 }, { name: '@logStream', percent: 100 }] : [] };
    },
  },
};
