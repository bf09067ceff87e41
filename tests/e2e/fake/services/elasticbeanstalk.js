// Elastic Beanstalk (query protocol): applications, environments and
// application versions, with paging by NextToken, and the environment actions
// RestartAppServer, TerminateEnvironment and AbortEnvironmentUpdate.
// Seed: { applications: [{ ApplicationName, Description?, DateCreated?, DateUpdated? }],
//   environments: [{ EnvironmentId, EnvironmentName, ApplicationName, Status?, Health?, ... }],
//   versions: [{ ApplicationName, VersionLabel, Status?, SourceBundle?: { S3Bucket, S3Key }, ... }],
//   pageSize?: n }   (the default page of DescribeEnvironments and DescribeApplicationVersions;
//   a failing call is a fault: fakeAdmin.fault)
// State: `actions` lists the environment actions answered: { action, EnvironmentId }.
// Elastic Beanstalk runs on moto; the fake answers instead once a test seeds
// it (until reset): moto makes every environment Ready and Grey with an empty
// EnvironmentId, pages no list, and answers DescribeApplicationVersions and the
// environment actions (restart, terminate, abort) with an HTML 500.
import { AwsError } from '../protocols.js';

const DEFAULT_PAGE = 100;

const toDate = (v) => (v === undefined ? undefined : v instanceof Date ? v : new Date(v));
const list = (v) => (v === undefined ? [] : Array.isArray(v) ? v : [v]);

function page(items, input, ctx) {
  const size = input.MaxRecords === undefined ? ctx.state.pageSize : Number(input.MaxRecords);
  if (!Number.isInteger(size) || size < 1 || size > 1000) throw new AwsError('InvalidParameterValue', 'MaxRecords must be between 1 and 1000.');
  let from = 0;
  if (input.NextToken !== undefined) {
    from = Number(input.NextToken);
    if (!Number.isInteger(from) || from < 0 || from > items.length) throw new AwsError('InvalidParameterValue', 'Invalid NextToken.');
  }
  return { items: items.slice(from, from + size), next: from + size < items.length ? String(from + size) : undefined };
}

const dated = (x) => ({ ...x, DateCreated: toDate(x.DateCreated), DateUpdated: toDate(x.DateUpdated) });
const arn = (ctx, kind, path) => `arn:aws:elasticbeanstalk:${ctx.region}:${ctx.account}:${kind}/${path}`;
const environmentOut = (env, ctx) => dated({ EnvironmentArn: arn(ctx, 'environment', `${env.ApplicationName}/${env.EnvironmentName}`), ...env });
const applicationOut = (app, ctx) => dated({
  ApplicationArn: arn(ctx, 'application', app.ApplicationName),
  Versions: ctx.state.versions.filter((v) => v.ApplicationName === app.ApplicationName).map((v) => v.VersionLabel),
  ...app,
});
const versionOut = (v) => dated({ Status: 'Processed', ...v });

// RestartAppServer and the like name their environment by id or by name.
function target(input, ctx) {
  const env = ctx.state.environments.find((e) => (input.EnvironmentId !== undefined ? e.EnvironmentId === input.EnvironmentId : e.EnvironmentName === input.EnvironmentName));
  if (!env) {
    const which = input.EnvironmentId !== undefined ? `EnvironmentId = '${input.EnvironmentId}'` : `EnvironmentName = '${input.EnvironmentName}'`;
    throw new AwsError('InvalidParameterValue', `No Environment found for ${which}.`);
  }
  return env;
}

function log(ctx, action, env) {
  ctx.state.actions.push({ action, EnvironmentId: env.EnvironmentId });
}

export default {
  name: 'elasticbeanstalk',
  hosts: [/^elasticbeanstalk\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'query',
  xmlns: 'http://elasticbeanstalk.amazonaws.com/docs/2010-12-01/',
  moto: true,
  claims: (action, input, { state }) => [state.applications, state.environments, state.versions].some((l) => l.length > 0),
  initialState: () => ({ applications: [], environments: [], versions: [], pageSize: DEFAULT_PAGE, actions: [] }),
  seed(state, data) {
    state.applications.push(...(data.applications ?? []));
    state.environments.push(...(data.environments ?? []));
    state.versions.push(...(data.versions ?? []));
    if (data.pageSize !== undefined) state.pageSize = data.pageSize;
  },
  actions: {
    DescribeApplications(input, ctx) {
      const names = list(input.ApplicationNames);
      return { Applications: ctx.state.applications.filter((a) => !names.length || names.includes(a.ApplicationName)).map((a) => applicationOut(a, ctx)) };
    },
    DescribeEnvironments(input, ctx) {
      const ids = list(input.EnvironmentIds);
      const names = list(input.EnvironmentNames);
      const found = ctx.state.environments.filter((e) =>
        (input.ApplicationName === undefined || e.ApplicationName === input.ApplicationName)
        && (input.VersionLabel === undefined || e.VersionLabel === input.VersionLabel)
        && (!ids.length || ids.includes(e.EnvironmentId))
        && (!names.length || names.includes(e.EnvironmentName)));
      const { items, next } = page(found, input, ctx);
      return { Environments: items.map((e) => environmentOut(e, ctx)), ...(next ? { NextToken: next } : {}) };
    },
    DescribeApplicationVersions(input, ctx) {
      const labels = list(input.VersionLabels);
      const found = ctx.state.versions.filter((v) =>
        (input.ApplicationName === undefined || v.ApplicationName === input.ApplicationName)
        && (!labels.length || labels.includes(v.VersionLabel)));
      const { items, next } = page(found, input, ctx);
      return { ApplicationVersions: items.map(versionOut), ...(next ? { NextToken: next } : {}) };
    },
    RestartAppServer(input, ctx) {
      const env = target(input, ctx);
      log(ctx, 'RestartAppServer', env);
      return {};
    },
    TerminateEnvironment(input, ctx) {
      const env = target(input, ctx);
      if (env.Status === 'Terminating' || env.Status === 'Terminated') throw new AwsError('InvalidParameterValue', `Environment named ${env.EnvironmentName} is in an invalid state for this operation. Must be Ready.`);
      env.Status = 'Terminating';
      log(ctx, 'TerminateEnvironment', env);
      return environmentOut(env, ctx);
    },
    AbortEnvironmentUpdate(input, ctx) {
      const env = target(input, ctx);
      if (env.Status !== 'Updating') throw new AwsError('OperationInProgressFailure', `Environment named ${env.EnvironmentName} is not updating.`);
      env.Status = 'Ready';
      log(ctx, 'AbortEnvironmentUpdate', env);
      return {};
    },
  },
};
