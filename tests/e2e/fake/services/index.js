// The services of the fake AWS. Add a module beside this file and list it here.
import sts from './sts.js';
import cloudwatch from './cloudwatch.js';
import ec2 from './ec2.js';
import logs from './logs.js';
import cloudformation from './cloudformation.js';
import cloudfront from './cloudfront.js';
import lambda from './lambda.js';
import ses from './ses.js';
import elasticbeanstalk from './elasticbeanstalk.js';
import iam from './iam.js';
import secretsmanager from './secretsmanager.js';
import stepfunctions from './stepfunctions.js';
import ssoOidc from './sso-oidc.js';
import sso from './sso.js';

export const services = [sts, cloudwatch, ec2, logs, cloudformation, cloudfront, lambda, ses, elasticbeanstalk, iam, secretsmanager, stepfunctions, ssoOidc, sso];
